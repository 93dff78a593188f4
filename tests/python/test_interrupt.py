"""Signals during a long toeplitz_det or det: the exception within a second, no
worker thread left behind, and other Python threads running meanwhile. Each
case runs in a child interpreter so that a missed signal cannot hang pytest."""

import signal
import subprocess
import sys
import time

import pytest

# Order 300 with two symbols and 2000-bit entries (toeplitz_det), or a dense
# matrix of order 60 with two symbols (det): minutes of work over Z.
CHILD = r"""
import os, random, signal, sys, threading, time, _thread
import moddet

def tasks():
    return len(os.listdir("/proc/self/task"))

rng = random.Random(7)
t = ["u", "w"] + [rng.getrandbits(2000) for _ in range(298)]
rows = [[rng.getrandbits(2000) for _ in range(60)] for _ in range(60)]
rows[0][0], rows[1][1] = "u + 1", "w"
how, threads, which = sys.argv[1], int(sys.argv[2]), sys.argv[3]
main = threading.get_ident()
count = [0]
stop = threading.Event()

def counter():
    while not stop.is_set():
        count[0] += 1

def interrupt():
    time.sleep(0.5)
    sent[0] = time.monotonic()
    if how == "interrupt_main":
        _thread.interrupt_main()
    elif how == "pthread_kill":
        signal.pthread_kill(main, signal.SIGINT)

sent = [None]
before = tasks()
counting = threading.Thread(target=counter)
counting.start()
if how != "parent":
    threading.Thread(target=interrupt).start()
print("started", flush=True)
start, at_start = time.monotonic(), count[0]
try:
    if which == "dense":
        moddet.det(rows, threads=threads)
    else:
        moddet.toeplitz_det(t, threads=threads)
    print("finished")
except KeyboardInterrupt:
    end, at_end = time.monotonic(), count[0]
    stop.set()
    counting.join()
    time.sleep(0.1)  # let the interrupter thread end
    print("interrupted", end - (sent[0] or start), at_end - at_start, tasks() - before)
"""


def run_child(how, threads, which="toeplitz"):
    child = subprocess.Popen([sys.executable, "-c", CHILD, how, str(threads), which],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        if how == "parent":  # Ctrl-C as a terminal sends it
            time.sleep(0.5)
            child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, err
    word, latency, progress, extra_tasks = out.split()
    assert word == "interrupted"
    return float(latency), int(progress), int(extra_tasks)


@pytest.mark.parametrize("how, threads", [("interrupt_main", 1), ("pthread_kill", 4),
                                          ("parent", 2)])
def test_signal_interrupts_the_run_and_stops_every_worker(how, threads):
    latency, _, extra_tasks = run_child(how, threads)
    # poll runs every 100 ms; a second is the promise. The bound leaves room
    # for a machine loaded several times over (3 s seen at load 50 on 15
    # cores); a run that ignores the signal takes minutes.
    LATENCY_BOUND = 8.0
    assert latency < LATENCY_BOUND, latency
    assert extra_tasks == 0


@pytest.mark.parametrize("which", ["toeplitz", "dense"])
def test_other_python_threads_run_during_the_call(which):
    latency, progress, extra_tasks = run_child("interrupt_main", 2, which)
    # Half a second of a Python loop; with the GIL held it would not move at all.
    assert progress > 10000, progress
    assert latency < 8.0, latency
    assert extra_tasks == 0
