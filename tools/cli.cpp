/*
 * Turns the command line into an Options value or a reason for refusing it, and builds the help,
 * version, input and timing texts. The table kOptions drives both the parsing and the help, and
 * the address of an entry's setter doubles as the identity of the setting it stores. parse_args
 * walks the arguments with a Parser, which looks up an entry, fetches its value, refuses repeats
 * and hands it to apply. Rules that tie several options together are checked after the last
 * argument, so their order on the command line does not matter. Errors travel back as strings or
 * failed Results; nothing here prints or exits.
 */
#include "cli.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "moddet.h"
#include "solve/families/families.hpp"
#include "solve/output/render.hpp"
#include "solve/base/limits.hpp"

namespace moddet::cli {

namespace {

using solve::u64;

// A plain decimal (digits only) below 2^64.
std::optional<u64> parse_word(std::string_view s) {
  // Without this test the loop below would not run and "" would be accepted as 0.
  if (s.empty()) return std::nullopt;
  u64 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const u64 d = static_cast<u64>(c - '0');
    // Tests before multiplying that v * 10 + d still fits, since unsigned arithmetic would wrap
    // silently. For 18446744073709551615 the last step has v = 1844674407370955161 and d = 5, and
    // (2^64 - 1 - 5) / 10 equals v, so it is accepted; with a last digit 6 the quotient is one
    // less and the number is refused.
    if (v > (~u64{0} - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string q(std::string_view s) { return solve::quote_token(s); }

// text with every "$KEY" of the pairs replaced, in one pass over text: a
// value put in is never read again (it may hold a key: -j '$V').
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string>> keys) {
  // Copies text character by character and, where a key starts, appends its value and jumps past
  // the key. The first matching pair wins, so a key that is the beginning of another would have to
  // come after it. A key must not be empty: it would match everywhere and the position would never
  // advance.
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const auto &k) { return text.substr(at, k.first.size()) == k.first; });
    if (key == keys.end()) {
      out += text[at++];
    } else {
      out += key->second;
      at += key->first.size();
    }
  }
  return out;
}

// What an option's value is: none (a flag), a decimal integer in a range, any
// word, or one of a few words.
enum class Kind { Flag, Integer, Word, Choice };

// A null word marks an unused slot of OptionDef::choices. The value is a plain int so that one
// type serves several enums; apply passes it on as a u64 and put casts it back to the member's
// enum.
struct Choice {
  const char *word;
  int value;  // of the target's enum
};

using Setter = void (*)(Options &, u64 number, std::string_view word);

// Stores into the member of Options that Path leads to: the word into a
// string, else the number converted to the member's type.
template <auto... Path>
void put(Options &o, u64 number, std::string_view word) {
  // The fold applies the member pointers from left to right: put<&Options::settings,
  // &Settings::seed> reaches o.settings.seed. Each path makes a function of its own, which is why
  // comparing setter addresses tells whether two options store into the same member.
  auto &field = (o.*....*Path);
  using T = std::remove_reference_t<decltype(field)>;
  // The test has to be made at compile time, since the cast in the other branch would not compile
  // for a string member. In that branch a flag's 1 becomes true, and an optional number becomes
  // engaged even when the number is 0, so "given" and "zero" stay distinct.
  if constexpr (std::is_same_v<T, std::optional<std::string>> || std::is_same_v<T, std::string>)
    field = std::string(word);
  else
    field = static_cast<T>(number);
}

// One row of the option table. value_name, not kind, decides whether a value is read from the
// command line; kind decides how apply checks and stores it. The table uses designated
// initializers, which must follow the order of declaration, so moving a field here means
// reordering it in every row that names it.
struct OptionDef {
  char short_name = 0;  // 0 for none
  const char *long_name = nullptr;
  Kind kind = Kind::Flag;
  const char *value_name = nullptr;  // null for a flag and for an implied choice
  const char *help = nullptr;        // "$MAX" is the integer's largest value
  // Must be set in every row, because apply calls it without a null test. take and parse_args also
  // compare it to recognise a setting, so giving two rows the same setter makes them exclude each
  // other.
  Setter set = nullptr;              // options that share a setter set the same thing
  // Integer: the accepted range and the refusal, "$V" the value as typed.
  u64 min = 0, max = ~u64{0};
  // Required for an Integer, since apply hands it to fill without a null test. The same sentence
  // answers both a value that is no number and one out of range, so its wording has to suit both.
  const char *refusal = nullptr;
  // Choice: the accepted words, listed in the refusal in this order; an
  // implied choice takes no value and means the word given here.
  std::array<Choice, 4> choices = {};
  // A row with this set leaves value_name null, so take refuses an attached value and passes ""
  // on; apply then looks up this word instead. It must therefore be one of the row's choices.
  const char *implied = nullptr;
  bool nonempty = false;  // Word: refuse ""
  // Word: the refusal of a word that a table outside the command line
  // rejects (a family's name), or nullopt.
  std::optional<std::string> (*check)(std::string_view) = nullptr;
};

// Why --matrix refuses a name: the families' table lists the names.
std::optional<std::string> family_refusal(std::string_view name) {
  // Runs while the option is parsed, so an unknown family is reported before any input is read.
  // The names in the message come from the same lookup module, so a new family needs no change
  // here.
  if (solve::find_family(name) != nullptr) return std::nullopt;
  return "--matrix takes " + solve::family_names() + ", not " + q(name);
}

using solve::Format;
using solve::Grid;
using solve::Interpolation;
using solve::RenderOptions;
using solve::Settings;

// The table of options, in the order --help lists them. The prime's primality
// is checked once, after every argument.
const OptionDef kOptions[] = {
    {.short_name = 'p',
     .long_name = "prime",
     .kind = Kind::Integer,
     .value_name = "P",
     .help = "the determinant modulo the prime P < 2^63 instead of over the integers; "
             "coefficients as residues in 0..P-1",
     .set = put<&Options::prime>,
     .max = (u64{1} << 63) - 1,
     .refusal = "the modulus $V is not a decimal number below 2^63"},
    {.long_name = "signed",
     .kind = Kind::Flag,
     .help = "with -p: residues in the symmetric range (-P/2, P/2]",
     .set = put<&Options::render, &RenderOptions::signed_residues>},
    {.long_name = "early",
     .kind = Kind::Flag,
     .help = "stop once 2 further random primes leave every coefficient unchanged, "
             "instead of using as many primes as the bound proves enough; the primes are "
             "drawn from [2^62, 2^63) by the seed. Probabilistic: a wrong stop needs two "
             "random primes in a row to divide a non-zero difference below 2^(b+1), b the "
             "bound's bits, which at most (b+1)/62 of the 10^17 candidates divide: less "
             "likely than ((b+1)/62/10^17)^2 per coefficient and stop, below 10^-25 for "
             "b up to a million (order 4096 with entries of up to 70 digits, say)",
     .set = put<&Options::early>},
    {.short_name = 's',
     .long_name = "seed",
     .kind = Kind::Integer,
     .value_name = "S",
     .help = "seed of the random primes and of the certificate's point (default 1)",
     .set = put<&Options::settings, &Settings::seed>,
     .refusal = "the seed $V is not a decimal word"},
    {.short_name = 'f',
     .long_name = "file",
     .kind = Kind::Word,
     .value_name = "FILE",
     .help = "read the vector from FILE, or from standard input for -",
     .set = put<&Options::file>},
    {.short_name = 'o',
     .long_name = "output",
     .kind = Kind::Word,
     .value_name = "FILE",
     .help = "write the output to FILE instead of standard output (- is standard output): "
             "into a new file beside "
             "it, synced, then renamed over FILE, so that FILE holds the whole output or "
             "is left as it was. Use it under mpirun: mpirun forwards rank 0's standard output and hides "
             "a failed write to it (> /dev/full), so the job would end with status 0",
     .set = put<&Options::output>,
     .nonempty = true},
    {.long_name = "matrix",
     .kind = Kind::Word,
     .value_name = "KIND",
     .help = "the family of the matrix: symmetric-toeplitz (default: VECTOR = t1,...,tm, "
             "T[i][j] = t(|i-j|+1)); toeplitz (VECTOR = c1,...,cm; r1,...,rm: the first "
             "column and the first row, separated by ';', with c1 = r1); hankel "
             "(VECTOR = h1,...,h(2m-1), H[i][j] = h(i+j-1)); dense (MATRIX, any square "
             "matrix of polynomials in any variables of any name)",
     .set = put<&Options::matrix>,
     .check = family_refusal},
    {.long_name = "minors",
     .kind = Kind::Flag,
     .help = "every leading minor: the determinants of the leading k-by-k blocks for "
             "k = 1 to the order, one pass per prime; with --matrix hankel any count "
             "of values, the orders going up to half of it, rounded up",
     .set = put<&Options::minors>},
    {.long_name = "charpoly",
     .kind = Kind::Flag,
     .help = "with --matrix dense: the characteristic polynomial det(xI - A) in the symbol "
             "x, by a Hessenberg reduction modulo each prime for integer entries (entries "
             "in one symbol: the determinant of xI - A in a second one)",
     .set = put<&Options::charpoly>},
    {.long_name = "format",
     .kind = Kind::Choice,
     .value_name = "F",
     .help = "text (default): readable, one line per total degree (with --minors one "
             "line per order);\n"
             "expr: one line that PARI/GP, SymPy, Maple, Mathematica read (with "
             "--minors a list);\n"
             "json: one JSON object, every coefficient a decimal string (\"n/d\" for "
             "a fraction);\n"
             "bfile: with --minors and no symbols, the table 'k a(k)' of integer-sequence "
             "b-files, one line per order and nothing else",
     .set = put<&Options::render, &RenderOptions::format>,
     .choices = {{{"text", static_cast<int>(Format::Text)},
                  {"expr", static_cast<int>(Format::Expr)},
                  {"json", static_cast<int>(Format::Json)},
                  {"bfile", static_cast<int>(Format::Bfile)}}}},
    {.long_name = "offset",
     .kind = Kind::Integer,
     .value_name = "K",
     .help = "with --format bfile: number the order-1 minor K (default 1, so that a(k) "
             "is the order-k minor); K = 0 starts with the line '0 1' for the order-0 "
             "minor, the empty determinant, and numbers order k as k",
     .set = put<&Options::render, &RenderOptions::offset>,
     .max = u64{1} << 62,
     .refusal = "--offset takes a decimal number up to 2^62, not $V"},
    {.long_name = "json",
     .kind = Kind::Choice,
     .help = "the same as --format json: version, mode, generator as typed, symbols, "
             "terms, evaluations, primes used, primes planned, bound bits, stopping rule, "
             "certificate",
     .set = put<&Options::render, &RenderOptions::format>,
     .choices = {{{"json", static_cast<int>(Format::Json)}}},
     .implied = "json"},
    {.long_name = "grid",
     .kind = Kind::Choice,
     .value_name = "G",
     .help = "the evaluation points of two symbols: lower (default: i <= du, j <= dw and "
             "i + j <= the total degree bound, in units of a few milliseconds) or "
             "rectangular (every i <= du, j <= dw, evaluated and interpolated as one grid)",
     .set = put<&Options::settings, &Settings::grid>,
     .choices = {{{"rectangular", static_cast<int>(Grid::Rectangular)},
                  {"lower", static_cast<int>(Grid::LowerSet)}}}},
    {.long_name = "interpolation",
     .kind = Kind::Choice,
     .value_name = "S",
     .help = "dense (proven: the lower set of the degree bounds) or sparse (the terms found "
             "once modulo a random prime by Zippel's method, then one evaluation per term and "
             "prime; probabilistic, and the certificate checks the result); default: dense for "
             "up to two symbols, few dense points or entries that fill their degrees, else sparse",
     .set = put<&Options::settings, &Settings::interpolation>,
     .choices = {{{"dense", static_cast<int>(Interpolation::Dense)},
                  {"sparse", static_cast<int>(Interpolation::Sparse)}}}},
    {.short_name = 'j',
     .long_name = "threads",
     .kind = Kind::Integer,
     .value_name = "N",
     .help = "worker threads (default: the CPUs this process may use; at most $MAX); the "
             "output is the same for every N",
     .set = put<&Options::threads>,
     .min = 1,
     .max = solve::kMaxThreads,
     .refusal = "-j takes a thread count from 1 to $MAX, not $V"},
    {.long_name = "checkpoint",
     .kind = Kind::Word,
     .value_name = "FILE",
     .help = "record finished work in FILE (created when missing) and resume from it: "
             "the same command again skips what is on record and prints the same bytes; "
             "a file of another problem or options is refused and left untouched, and "
             "so is a name that is not a regular file (a directory, a FIFO, a device, "
             "a dangling symbolic link)",
     .set = put<&Options::checkpoint>,
     .nonempty = true},
    {.long_name = "plan",
     .kind = Kind::Flag,
     .help = "print what the run would do (order, symbols, evaluations, primes, memory, "
             "time from a short calibration of this machine) and compute nothing; a "
             "warning on stderr when the memory exceeds what the machine has available",
     .set = put<&Options::plan>},
    {.long_name = "progress",
     .kind = Kind::Flag,
     .help = "show the progress line on stderr even when it is not a terminal (one line "
             "a second); on a terminal it is shown by default",
     .set = put<&Options::progress>},
    {.short_name = 'q',
     .long_name = "quiet",
     .kind = Kind::Flag,
     .help = "no progress line, no notes on resuming",
     .set = put<&Options::quiet>},
    {.short_name = 'v',
     .long_name = "verbose",
     .kind = Kind::Flag,
     .help = "report the plan and the time of each phase on stderr",
     .set = put<&Options::verbose>},
    {.short_name = 'V',
     .long_name = "version",
     .kind = Kind::Flag,
     .help = "print the version and exit",
     .set = put<&Options::version>},
    {.short_name = 'h',
     .long_name = "help",
     .kind = Kind::Flag,
     .help = "print this text and exit",
     .set = put<&Options::help>},
};

// The $KEYs are replaced by usage. No line break follows $FAMILIES in this text, so the value put
// in has to end its own last line.
constexpr const char kHead[] =
    "Usage: $PROGRAM [OPTIONS] [VECTOR | MATRIX | -]\n"
    "\n"
    "Computes the determinant of an order-m structured matrix whose entries are\n"
    "integers or polynomials in any symbols (with --minors, the determinants of\n"
    "its leading k-by-k blocks, k = 1..m): an integer without symbols, else a\n"
    "polynomial in the symbols. --matrix chooses the family:\n"
    "$FAMILIES"
    "Over the integers by default: the determinants modulo enough primes below\n"
    "2^63, interpolated per prime and combined by the Chinese remainder theorem;\n"
    "then a certificate checks the result at a random point modulo a fresh prime\n"
    "against the determinant computed there by an independent route (for several\n"
    "orders with --minors).\n"
    "\n"
    "VECTOR   entries separated by commas and/or blanks (spaces, tabs, line\n"
    "         breaks): integers of any size and sign, and polynomials as the\n"
    "         entries of MATRIX (a blank between operands separates), such as u,\n"
    "         t1 or \"x + 2*y\"; order at most $ORDER; for example 3,u,1,w,7,\n"
    "         \"t1, t2, x + 2*y, 3\" or \"-2 u 10000000000000000000000\" (several\n"
    "         arguments are read as one, joined by blanks). - or -f - reads\n"
    "         standard input; without VECTOR or -f, so does moddet when standard\n"
    "         input is a pipe or a file (not a terminal), and otherwise the\n"
    "         family's example runs (4,2,0,1,3,0,u,1,w,2 for the default).\n"
    "MATRIX   with --matrix dense, in place of VECTOR: a square matrix of\n"
    "         polynomials with rational coefficients in up to 256 variables of any\n"
    "         name, rows one per line (entries separated by commas and/or blanks; a\n"
    "         blank between operands separates: \"x - 1\" is one entry, \"x -1\" two)\n"
    "         or [a, b; c, d], [[a, b], [c, d]], Matrix([[a, b], [c, d]]) or\n"
    "         {{a, b}, {c, d}}; entries with + - * / ^ (or **), parentheses and\n"
    "         integer exponents, such as \"[x^2 + 1, lambda; 3, x*lambda - 2]\". The\n"
    "         bounds on degrees (4096 per entry and variable), order, nesting and\n"
    "         expansion, and on the evaluation points (at most 16785409 a prime,\n"
    "         so as many terms), are in the README. Without MATRIX or -f the example\n"
    "         [[x^2 + 1, 2*x - 3], [x - 1, 5]] runs.\n"
    "\n"
    "Options:\n";

// Appended by usage without going through fill or wrap: a $KEY written here would be printed as it
// stands, and the lines have to be broken by hand.
constexpr const char kTail[] =
    "  --              end of options (a VECTOR may also start with a minus sign)\n"
    "\n"
    "Each option is given at most once (--json counts as --format); --signed needs\n"
    "-p, and --checkpoint a VECTOR or -f.\n"
    "\n"
    "An entry fills its diagonals (symmetric-toeplitz: t(k) fills c entries, c = m\n"
    "for k = 1 and 2(m - k + 1) otherwise, bound min(c, m)), its diagonal\n"
    "(toeplitz) or its anti-diagonal (hankel); a symbol's degree bound is the\n"
    "least over rows and columns of the sum of its largest degree in each (for a\n"
    "symbol alone in one entry, the number of rows it meets), and the total\n"
    "degree is at most m times the largest total degree of an entry. On the\n"
    "dense grid the points are 1, 2, ..., D + 1, D the largest bound; with -p and\n"
    "symbols the prime must exceed D + 2, so that the self-check point lies\n"
    "beyond them (without symbols any prime will do).\n"
    "\n"
    "The proven stopping rule: where every symbol has absolute value 1 an entry\n"
    "is at most the sum of its coefficients' absolute values (|c| + the number of\n"
    "symbols for c + u + w), so Hadamard's inequality bounds the\n"
    "determinant there by the product of the rows' norms, and every coefficient\n"
    "by the same number. The default family takes it for T and for T with every\n"
    "row i but the last replaced by row i - row i+1 (or row i + row i+1; the same\n"
    "determinant); the others take the least of the rows' and the columns'\n"
    "products, each norm counted as at least 1, which bounds every leading minor\n"
    "too. B = ceil(sqrt(least product of squared norms)); the primes' product\n"
    "exceeds 2B, so the symmetric residues are the coefficients.\n"
    "\n"
    "Output: the polynomial, terms by total degree (highest first) and then by the\n"
    "exponents in the order of the symbols (their names in byte order); with\n"
    "--minors one line D(k) = ... per order; then the\n"
    "certificate line (with -p: the self-check line). --format bfile prints only\n"
    "the lines 'k a(k)'.\n"
    "\n"
    "SIGINT or SIGTERM stops the workers, or the writing of the output; the\n"
    "checkpoint, if any, keeps what is done, and the same command resumes.\n"
    "\n";

// Help texts start at column 18 and may fill 62 columns. usage pads the option names to the same
// kIndent, so both must use this one constant to stay aligned.
constexpr std::size_t kIndent = 18, kWidth = 80;

// Help text filled into lines of kWidth columns after indent; a line break
// in the text starts a new line.
std::string wrap(std::string_view text, std::size_t indent_width = kIndent) {
  // The first line gets no indent from here: the caller has already printed up to that column, and
  // col starts there on that assumption. Only the lines begun below are indented.
  const std::string indent(indent_width, ' ');
  std::string out;
  std::size_t col = indent_width;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::string_view word = text.substr(at, end - at);
    // Two blanks in a row, or a blank after a line break, give an empty word; skipping it
    // collapses runs of blanks into one.
    if (!word.empty()) {
      // The 1 is the blank before the word: at column 75 a word of 4 characters still fits (75 + 1
      // + 4 = 80) and one of 5 moves to the next line. The first condition lets a word longer than
      // a whole line stand alone and stick out, instead of leaving an empty line before it.
      if (col > indent_width && col + 1 + word.size() > kWidth) {
        out += '\n' + indent;
        col = indent_width;
      }
      if (col > indent_width) {
        out += ' ';
        ++col;
      }
      out += word;
      col += word.size();
    }
    // A line break in the text is kept, which is how the help of --format puts each output format
    // on a line of its own.
    if (end < text.size() && text[end] == '\n') {
      out += '\n' + indent;
      col = indent_width;
    }
    at = end + 1;
  }
  return out;
}

// Prefers the short form, so a repeated --seed is reported as -s whichever spelling was typed.
std::string display_name(const OptionDef &d) {
  return d.short_name != 0 ? std::string("-") + d.short_name : std::string("--") + d.long_name;
}

// The option's value stored, or why it is refused.
std::optional<std::string> apply(const OptionDef &d, Options &o, std::string_view value) {
  // Each case either stores the value through the setter and returns nullopt, or returns the
  // refusal without touching Options. The caller has already settled whether a value was due, so
  // "" here means an empty value, a flag or an implied choice.
  switch (d.kind) {
    case Kind::Flag: d.set(o, 1, {}); return std::nullopt;
    case Kind::Word:
      // Comes before the check and the setter, so that --output= or --checkpoint "" is refused
      // here and not taken as a path. --file has no such mark, and an empty name for it is stored
      // like any other.
      if (d.nonempty && value.empty()) return "--" + std::string(d.long_name) + " needs a file name";
      if (d.check != nullptr)
        if (std::optional<std::string> why = d.check(value)) return why;
      d.set(o, 0, value);
      return std::nullopt;
    case Kind::Integer: {
      const std::optional<u64> n = parse_word(value);
      // The dereferences rely on the first test: parse_word gives nullopt for signs, blanks, other
      // non-digits and numbers from 2^64 up. For -j, 0 parses but is below min, so it gets the
      // same refusal as "x", with the value quoted as typed.
      if (!n || *n < d.min || *n > d.max)
        return fill(d.refusal, {{"$V", q(value)}, {"$MAX", std::to_string(d.max)}});
      d.set(o, *n, {});
      return std::nullopt;
    }
    case Kind::Choice: {
      // For --json the value arrives as "", so matching it directly would always fail; the implied
      // word json is looked up in its place.
      const std::string_view word = d.implied != nullptr ? std::string_view(d.implied) : value;
      std::string listed;
      std::size_t count = 0;
      for (const Choice &c : d.choices) {
        // Slots the table left out have a null word, and comparing with a null pointer as a string
        // is not allowed. --format fills all four slots, so there the loop ends by itself.
        if (c.word == nullptr) break;
        if (word == c.word) {
          d.set(o, static_cast<u64>(c.value), {});
          return std::nullopt;
        }
        ++count;
      }
      // Joins the words with commas and a final "or": with count = 4 the separators are "", ", ",
      // ", " and " or ", giving "text, expr, json or bfile"; with two words only " or " appears.
      for (std::size_t k = 0; k < count; ++k)
        listed += std::string(k == 0 ? "" : k + 1 == count ? " or " : ", ") + d.choices[k].word;
      return "--" + std::string(d.long_name) + " takes " + listed + ", not " + q(value);
    }
  }
  // Not reached for the four kinds, which all return inside the switch; it gives the function a
  // result on every path.
  return std::nullopt;
}

}  // namespace

namespace {

// The option a long name names, as getopt_long finds it: the option of
// exactly that name, else the only one whose name it starts; nullptr with why
// in *error otherwise.
const OptionDef *find_long(std::string_view name, std::string *error) {
  // Prefix matches are collected over the whole table, because an exact name further down must
  // still win over them. "pl" finds only --plan, while "p" fits --prime, --plan and --progress and
  // is refused with all three listed in table order.
  const OptionDef *found = nullptr;
  std::string candidates;
  int count = 0;
  for (const OptionDef &d : kOptions) {
    const std::string_view full = d.long_name;
    if (full == name) return &d;
    // Every name starts with the empty string, so without the first test "--=x" would be called
    // ambiguous among all options; with it, the answer is an unknown option.
    if (!name.empty() && full.substr(0, name.size()) == name) {
      candidates += std::string(count++ == 0 ? "" : ", ") + "--" + d.long_name;
      found = &d;
    }
  }
  if (count == 1) return found;
  const std::string shown = q("--" + std::string(name));
  *error = count == 0 ? "unknown option " + shown : "option " + shown + " is ambiguous: " + candidates;
  return nullptr;
}

// The test for 0 keeps a NUL character from matching the rows that have no short name, where
// short_name is 0 as well.
const OptionDef *find_short(char c) {
  for (const OptionDef &d : kOptions)
    if (d.short_name != 0 && d.short_name == c) return &d;
  return nullptr;
}

// The state of one pass over the arguments. parse_args and take share i: the loop in parse_args
// moves from argument to argument, and take moves it one further when it consumes the next one as
// a value.
struct Parser {
  explicit Parser(std::span<const std::string_view> a) : args(a) {}
  // A view only, so the caller's arguments must outlive the parser. What goes into Options is
  // copied into strings, and the result does not depend on them.
  std::span<const std::string_view> args;
  std::size_t i = 0;  // the argument being read
  Options o;
  // Points into kOptions, which lives as long as the program. take uses it to find repeats, and
  // parse_args to learn whether --offset was typed.
  std::vector<const OptionDef *> seen;

  // Applies def with its attached value, or the next argument when it takes
  // one and none is attached; shown is the option as typed.
  std::optional<std::string> take(const OptionDef &def, std::optional<std::string_view> value,
                                  std::string_view shown) {
    if (def.value_name == nullptr && value) return "option --" + std::string(def.long_name) + " takes no value";
    // The next argument is taken whatever it looks like: "-f -" reads standard input, and
    // "--offset -1" hands "-1" to parse_word, which refuses it. An attached empty value, as in
    // "--file=", counts as given and leaves the next argument alone.
    if (def.value_name != nullptr && !value) {
      if (i + 1 >= args.size()) return "option " + std::string(shown) + " needs a value";
      value = args[++i];
    }
    // Options that set the same thing (--json and --format) count as one.
    for (const OptionDef *s : seen)
      if (s->set == def.set)
        return s == &def ? "option " + display_name(def) + " given twice"
                         : "options --" + std::string(s->long_name) + " and --" + def.long_name + " both given";
    // Recorded only after the search for a repeat, or the option would find itself. Flags are
    // recorded too, so "-qq" is refused as given twice.
    seen.push_back(&def);
    return apply(def, o, value.value_or(""));
  }

  // "--name", "--name=V" or a unique prefix of the name.
  std::optional<std::string> long_option(std::string_view arg) {
    // Splits at the first '=', so later ones belong to the value: "--file=a=b" names the file
    // "a=b". For "--seed=5", eq is 6, the name is the 4 characters from 2 and the value is "5".
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
    std::string error;
    const OptionDef *def = find_long(name, &error);
    if (def == nullptr) return error;
    std::optional<std::string_view> value;
    if (eq != std::string_view::npos) value = arg.substr(eq + 1);
    // Passes on the full name, so a message about "--thr" without a value speaks of --threads.
    return take(*def, value, "--" + std::string(def->long_name));
  }

  // "-x", "-xV" and bundled flags, "-qv", the last of which may take a value
  // ("-qj4", "-qj 4").
  std::optional<std::string> short_options(std::string_view arg) {
    // Starts behind the minus sign. In "-qj4" the q is applied as a flag, then j takes the rest,
    // "4", as its value.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const OptionDef *def = find_short(arg[k]);
      if (def == nullptr)
        return "unknown option " + q(std::string("-") + arg[k]) + (arg.size() > 2 ? " in " + q(arg) : "");
      // An option with a value ends the bundle: what follows its letter is the value, even if it
      // spells other options, so "-jq" asks for "q" threads and is refused. With nothing behind
      // the letter the value stays nullopt and take reads the next argument.
      if (def->value_name != nullptr) {
        std::optional<std::string_view> value;
        if (k + 1 < arg.size()) value = arg.substr(k + 1);
        return take(*def, value, std::string("-") + arg[k]);
      }
      if (std::optional<std::string> e = take(*def, std::nullopt, {})) return e;
      // Help ends the reading at once, so the letters behind the h are not even looked up.
      if (o.help) return std::nullopt;
    }
    return std::nullopt;
  }
};

}  // namespace

// First sorts the arguments into options, words and "-", then settles where the input comes from,
// then checks the options against each other. The first failure is the one reported.
// stdin_has_data matters only when no input was named.
Result<Options> parse_args(std::span<const std::string_view> args, bool stdin_has_data) {
  Parser p(args);
  Options &o = p.o;
  bool options_done = false, from_stdin = false;
  std::vector<std::string_view> words;  // the VECTOR, perhaps split over arguments
  for (; p.i < args.size(); ++p.i) {
    const std::string_view arg = args[p.i];
    // Tested before anything else, so a lone "-" means standard input even after "--".
    if (arg == "-") {
      from_stdin = true;
      continue;
    }
    // A minus sign followed by a digit starts a vector, so "-2,u,1" needs no "--", but "-u,1"
    // does: it would be read as the option -u. An empty argument is a word too, and it counts as a
    // VECTOR given.
    const bool looks_like_option = !options_done && !arg.empty() && arg[0] == '-' &&
                                   !(arg.size() >= 2 && arg[1] >= '0' && arg[1] <= '9');
    if (!looks_like_option) {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // arg has at least two characters here, since "-" and the empty argument were handled above,
    // so arg[1] exists.
    const std::optional<std::string> error = arg[1] == '-' ? p.long_option(arg) : p.short_options(arg);
    if (error) return Result<Options>::fail(*error);
    // Skips the remaining arguments and all checks below, so --help works beside options that do
    // not fit together. An error in an earlier argument has already been returned.
    if (o.help) return o;
  }
  // Words separated by blanks are entries, as within one argument.
  if (!words.empty()) {
    std::string joined;
    for (const std::string_view w : words) joined += std::string(joined.empty() ? "" : " ") + std::string(w);
    o.vector = joined;
  }
  // Decided after the loop because -f or a VECTOR may come before or after the "-". From here on
  // "-" and "-f -" are the same request, but giving both is refused.
  if (from_stdin) {
    if (o.file) return Result<Options>::fail("both -f and - (standard input) given");
    if (o.vector) return Result<Options>::fail("both - (standard input) and a VECTOR given: " + q(*o.vector));
    o.file = "-";
  }
  // Has to come before the check of --checkpoint below: a vector piped in then counts as a file,
  // and only a run that would fall back on the built-in example is refused.
  if (!o.file && !o.vector && stdin_has_data) o.file = "-";
  // -o - is standard output, as if no -o were given.
  if (o.output && *o.output == "-") o.output.reset();
  const std::vector<const OptionDef *> &seen = p.seen;
  // The mode, its prime checked once here; --early with -p is refused once the
  // problem is read.
  if (o.prime) {
    solve::Result<solve::Mode> mode = solve::Mode::modular(*o.prime);
    if (!mode) return Result<Options>::fail(mode.error());
    o.settings.mode = *mode;
  } else if (o.early) {
    o.settings.mode = solve::Mode::early();
  }
  // The output code sees only the render options, so the flag is copied there once parsing is
  // complete.
  o.render.minors = o.minors;
  // The stored offset cannot tell a default that was typed from one that was not, so the list of
  // options seen is searched for the setter of --offset.
  o.offset_given = std::any_of(seen.begin(), seen.end(), [](const OptionDef *d) {
    return d->set == put<&Options::render, &RenderOptions::offset>;
  });
  // Only a typed -f can meet a VECTOR here: the two places above that set the file to "-" do so
  // when there is no VECTOR.
  if (o.file && o.vector) return Result<Options>::fail("both -f and a VECTOR given: " + q(*o.vector));
  if (o.render.signed_residues && !o.prime)
    return Result<Options>::fail("--signed applies with -p (residues modulo a prime), not over the integers");
  if (o.checkpoint && !o.file && !o.vector && !o.version)
    return Result<Options>::fail("--checkpoint " + q(*o.checkpoint) +
                                 " needs a VECTOR or -f FILE: the built-in example is not checkpointed");
  if (o.render.format == solve::Format::Bfile && !o.minors)
    return Result<Options>::fail("--format bfile lists the leading minors: add --minors");
  if (o.offset_given && o.render.format != solve::Format::Bfile)
    return Result<Options>::fail("--offset numbers the lines of --format bfile only");
  return o;
}

// Walks the option table in order, so a new row appears in the help without further work. Only the
// head and the option texts have keys to fill.
std::string usage(std::string_view program) {
  std::string s =
      fill(kHead, {{"$PROGRAM", std::string(program)}, {"$ORDER", std::to_string(solve::kMaxOrder)},
                  {"$FAMILIES", solve::families_help()}});
  for (const OptionDef &d : kOptions) {
    // The four blanks take the place of "-x, ", so that the long names line up whether or not
    // there is a short one.
    std::string names = d.short_name != 0 ? std::string("-") + d.short_name + ", " : "    ";
    names += "--";
    names += d.long_name;
    if (d.value_name != nullptr) {
      names += ' ';
      names += d.value_name;
    }
    std::string line = "  " + names;
    // "  -p, --prime P" is 15 characters and gets 3 blanks; "      --matrix KIND" is 19, so its
    // help starts on the next line. A line of exactly 18 breaks as well, since no blank would be
    // left between the name and the text.
    line +=
        line.size() < kIndent ? std::string(kIndent - line.size(), ' ') : "\n" + std::string(kIndent, ' ');
    // The keys are filled before wrapping, so the lines are measured with the real number and not
    // with "$MAX".
    s += line + wrap(fill(d.help, {{"$MAX", std::to_string(d.max)}})) + "\n";
  }
  s += kTail;
  // One paragraph, "Exit status: 0 success; 1 ...; 143 ....", filled.
  std::string statuses = "Exit status:";
  // The comparison of addresses picks out the first row, which follows the heading after a blank;
  // every later one is set off by "; ".
  for (const solve::ExitDoc &e : solve::kExits)
    statuses += std::string(&e == solve::kExits ? " " : "; ") + std::to_string(solve::status(e.code)) + " " +
                e.meaning;
  s += wrap(statuses + ".", 0) + "\n";
  return s;
}

std::string version() {
  // The first version is fixed when this file is compiled, the second is asked of the library at
  // run time; with a shared library the two can differ.
  return std::string("moddet ") + MODDET_VERSION_STRING + " (library " + moddet_version() + ")\n";
}

bool stdin_is_data() {
  struct stat st {};
  // Looks only at the type of descriptor 0 and reads nothing from it. A terminal and /dev/null are
  // character devices and give false, as does a closed standard input, where fstat fails.
  return ::fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode));
}

// The name "-" stands for standard input, so a file really called that has to be given as "./-".
Result<std::string> read_input(const std::string &name) {
  constexpr std::size_t kMax = solve::kMaxInputBytes;
  const bool is_stdin = name == "-";
  std::FILE *f = is_stdin ? stdin : std::fopen(name.c_str(), "rb");
  const std::string shown = is_stdin ? std::string("standard input") : q(name);
  if (f == nullptr) return Result<std::string>::fail("cannot open " + shown + ": " + std::strerror(errno));
  std::string text;
  std::vector<char> buf(1 << 16);
  std::size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
    text.append(buf.data(), got);
    // Stops as soon as the limit is passed, so an endless input cannot fill the memory: text never
    // exceeds kMax by more than one buffer of 65536 bytes.
    if (text.size() > kMax) break;
  }
  // The error state and errno are saved before fclose, which ends the use of f and may change
  // errno. A read error is reported ahead of the size. Standard input is not closed, as it was not
  // opened here.
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  if (!is_stdin) std::fclose(f);
  if (failed) return Result<std::string>::fail("cannot read " + shown + ": " + std::strerror(err));
  if (text.size() > kMax)
    return Result<std::string>::fail(shown + " holds more than " + std::to_string(kMax >> 20) + " MiB");
  return text;
}

std::string phases(const char *program, const solve::Job &job, const solve::Solution &sol) {
  const solve::Plan &plan = job.plan;
  const solve::Timings &t = sol.timings;
  // Holds the lines made mostly of numbers. Texts of open length, such as the scheme's reason and
  // the divisor note, are appended to s directly, because snprintf would cut them at 511
  // characters.
  char line[512];
  std::string s;
  // mpz_sizeinbase gives the number of bits, so a bound of 8 (4 bits) is shown as below 2^4. It
  // returns 1 for zero, hence the separate case, which prints 2^0.
  std::snprintf(line, sizeof line,
                "%s: plan: %d of %zu primes used, bound below 2^%zu, %zu evaluations per prime in "
                "%lld units, %.3f ms\n",
                program, sol.result.primes_used, plan.primes.size(),
                plan.bound == 0 ? std::size_t{0} : mpz_sizeinbase(plan.bound.get_mpz_t(), 2),
                static_cast<std::size_t>(plan.evaluations()), static_cast<long long>(plan.units_per_prime), t.plan);
  s += line;
  s += std::string(program) + ": interpolation: " + plan.scheme_reason + "; " + solve::scheme_text(plan) + "\n";
  // A discovery prime of 0 means there was no such step and no line is written. With a prime but 0
  // points, the support came from the checkpoint and nothing was evaluated for it.
  if (plan.discovery_prime != 0)
    s += std::string(program) + ": discovery: " +
         (plan.discovery_points == 0 ? std::string("support read from the checkpoint")
                                     : std::to_string(plan.discovery_points) + " evaluations modulo one prime, in the plan's time") +
         "\n";
  if (!job.divisor_note.empty()) s += std::string(program) + ": divisor of the determinant: " + job.divisor_note + "\n";
  // Evaluations read from a checkpoint were not computed by this run.
  const long long all = static_cast<long long>(plan.evaluations()) * sol.result.primes_used;
  // Capped at all, so that computed cannot become negative: with all = 500 and 600 loaded, the
  // line reports 0 computed and 500 read. The explicit type lets std::min take the two counts even
  // if their types differ.
  const long long loaded = std::min<long long>(all, sol.result.evals_loaded);
  const long long computed = all - loaded;
  // With several outputs each evaluation is every leading minor at once.
  const char *what = plan.outputs > 1 ? "passes over the leading minors to order" : "determinants of order";
  if (loaded == 0) {
    std::snprintf(line, sizeof line, "%s: evaluation: %lld %s %d, %.3f ms\n", program, all, what,
                  job.pr().order(), t.evaluate);
  } else {
    std::snprintf(line, sizeof line,
                  "%s: evaluation: %lld %s %d (%lld more read from the checkpoint), %.3f ms\n", program,
                  computed, what, job.pr().order(), loaded, t.evaluate);
  }
  s += line;
  std::snprintf(line, sizeof line, "%s: reconstruction (interpolation, Chinese remaindering): %.3f ms\n",
                program, t.reconstruct);
  s += line;
  std::snprintf(line, sizeof line, "%s: certificate: %.3f ms\n", program, t.certify);
  return s + line;
}

}  // namespace moddet::cli
