#!/usr/bin/env python3
"""The README's shell examples run as written and print what it shows.

    readme_examples.py README.md DIR_OF_MODDET

Each "$ command" line of a ```sh block is run by bash in a scratch directory
with the program first on PATH; the lines up to the next "$ " are its
standard output, with "..." standing for any text. A "$ cat FILE" with output
first writes FILE, so that the block's other commands find it. Commands whose
output a signal decides (Ctrl-C) are not run; a command shown without output
must succeed.
"""
import os
import re
import subprocess
import sys
import tempfile


def examples(text):
    for block in re.findall(r"```sh\n(.*?)```", text, re.S):
        commands = []
        for line in block.splitlines():
            if line.startswith("$ "):
                commands.append([line[2:], []])
            elif commands:
                commands[-1][1].append(line)
        if commands:
            yield commands


def matches(want, got):
    pattern = ".*".join(re.escape(part) for part in want.split("..."))
    return re.fullmatch(pattern, got, re.S) is not None


def main():
    readme, bindir = sys.argv[1], os.path.abspath(sys.argv[2])
    text = open(readme, encoding="utf-8").read()
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    failures, ran = 0, 0
    for commands in examples(text):
        with tempfile.TemporaryDirectory() as scratch:
            for command, output in commands:
                m = re.fullmatch(r"cat (\S+)", command.strip())
                if m and output:
                    with open(os.path.join(scratch, m.group(1)), "w", encoding="utf-8") as f:
                        f.write("\n".join(output) + "\n")
            for command, output in commands:
                if not re.match(r"(moddet|cat) ", command) or "Ctrl-C" in command:
                    continue
                if any("resuming" in line or "interrupted" in line for line in output):
                    continue  # the run after an interruption
                r = subprocess.run(["bash", "-c", command], cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True, timeout=600)
                ran += 1
                want = "\n".join(output) + "\n" if output else None
                if r.returncode != 0 or (want is not None and not matches(want, r.stdout)):
                    failures += 1
                    print(f"FAIL: $ {command}\n--- README\n{want}--- got (status {r.returncode})\n"
                          f"{r.stdout}--- stderr\n{r.stderr}")
    if ran == 0:
        print("FAIL: no example found")
        return 1
    print(f"README examples: {ran - failures} of {ran} as shown")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
