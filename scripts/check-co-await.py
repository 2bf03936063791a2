#!/usr/bin/env python3
"""Finds the co_await forms that GCC 12 miscompiles (see docs/ARCHITECTURE.md, "GCC 12").

- a lambda that captures by value (`[text]`, `[=]`, `[x = std::move(y)]`, `[*this]`), or a braced
  temporary (`Agg{…}`, `Type<…>{…}`, a bare `{…}` argument), written inside the operand of a
  co_await: GCC 12 destroys it twice. Name it first: `auto work = [text] {…};
  co_await pool.run(std::move(work));`. Lambdas capturing only references or `this` are safe.
- a co_await inside an operand of && or || (`ok && co_await f()`): await into a named local first.
  `co_await (a && b)` (Asio's awaitable operators) is not that, and passes.

It reads the text, not the program: the code is clang-formatted, so `T&& x` (no space before &&)
is told apart from `a && b`. A line that is a false finding ends in `// NOLINT(co-await)`.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["src", "tests", "bench", "tools"]
SUFFIXES = {".cpp", ".hpp", ".h", ".inc"}
SUPPRESS = "NOLINT(co-await)"
OPEN, CLOSE = "([{", ")]}"
IDENT = re.compile(r"[A-Za-z0-9_]")


def blank_out(text):
    """Comments and string/char literals replaced by spaces, keeping offsets and line breaks."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            blank, i = (i, n if end < 0 else end), n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank, i = (i, end), end
        elif text.startswith('R"', i) and (i == 0 or not IDENT.match(text[i - 1])):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            blank, i = (i + 2, end - 1), end
        elif c in "\"'":
            if c == "'" and i > 0 and IDENT.match(text[i - 1]):
                i += 1  # a digit separator
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank, i = (i + 1, j), j + 1
        else:
            i += 1
            continue
        for k in range(blank[0], min(blank[1], n)):
            if out[k] != "\n":
                out[k] = " "
    return "".join(out)


def match_forward(code, i):
    """Index just past the bracket that closes the one at i."""
    depth = 0
    for k in range(i, len(code)):
        if code[k] in OPEN:
            depth += 1
        elif code[k] in CLOSE:
            depth -= 1
            if depth == 0:
                return k + 1
    return len(code)


def operand_end(code, start):
    """End of the unary expression that a co_await at start applies to."""
    k = start + len("co_await")
    n = len(code)
    while k < n:
        c = code[k]
        if c in OPEN:
            k = match_forward(code, k)
            continue
        if c in CLOSE or c in ";,?":
            return k
        if code.startswith("&&", k) or code.startswith("||", k):
            return k
        if c == ":" and not code.startswith("::", k) and not code.startswith("::", k - 1):
            return k
        if c == "=" and not code.startswith("==", k) and code[k - 1] not in "=!<>":
            return k
        k += 1
    return n


def statement_bounds(code, at):
    """The full expression around position at: from the last statement boundary before it."""
    depth = 0
    k = at - 1
    while k >= 0:
        c = code[k]
        if c in CLOSE:
            if c == "}":
                after = code[k + 1:].lstrip()[:1]
                if depth == 0 and (after == "" or IDENT.match(after) or after in "{}#"):
                    break
            depth += 1
        elif c in OPEN:
            depth -= 1
            if c == "{" and depth < 0:
                break
            if c == "(" and depth == 0 and re.search(r"\b(if|while|for|switch)\s*$", code[:k]):
                k = match_forward(code, k) - 1  # the statement starts after the condition
                break
        elif c == ";" and depth <= 0:
            break
        k -= 1
    start = k + 1
    depth = 0
    k = at
    while k < len(code):
        c = code[k]
        if c in OPEN:
            if c == "{" and depth <= 0 and re.search(r"\)\s*$", code[:k]) and not re.search(r"\]\s*(\([^()]*\))?\s*$", code[:k]):
                break  # an if/while body
            depth += 1
        elif c in CLOSE:
            depth -= 1
            if depth < 0:
                break
        elif c == ";" and depth <= 0:
            break
        k += 1
    return start, k


def lambda_at(code, i, end):
    """If a lambda's capture list starts at i: (captures text, index past the lambda body)."""
    before = code[:i].rstrip()[-1:]
    if before and (IDENT.match(before) or before in ")]"):
        return None  # a subscript
    close = match_forward(code, i)
    rest = code[close:end]
    m = re.match(r"\s*(<[^>]*>)?\s*(\([^()]*(\([^()]*\)[^()]*)*\))?\s*(mutable|constexpr|noexcept)?\s*(->[^{]*)?\{", rest)
    if not m:
        return None
    body = close + m.end() - 1
    return code[i + 1:close - 1], match_forward(code, body)


def by_value(captures):
    for item in (part.strip() for part in captures.split(",")):
        if not item or item.startswith("&") or item == "this":
            continue
        return item
    return None


def check_operand(code, start, end):
    """Findings (offset, text) for temporaries inside the operand code[start:end]."""
    found = []
    k = start
    while k < end:
        c = code[k]
        if c == "[":
            lam = lambda_at(code, k, end)
            if lam:
                captures, past = lam
                bad = by_value(captures)
                if bad is not None:
                    found.append((k, f"a lambda capturing `{bad}` by value inside a co_await expression"))
                k = past
                continue
        elif c == "{":
            head = code[start:k].rstrip()
            if re.search(r"([A-Za-z0-9_>]|[(,])$", head):
                found.append((k, "a braced temporary inside a co_await expression"))
                k = match_forward(code, k)
                continue
        k += 1
    return found


def logical_operator_outside(code, start, end, skip_from, skip_to):
    for m in re.finditer(r"(?<=\s)(&&|\|\|)(?=\s)", code[start:end]):
        at = start + m.start()
        if not skip_from <= at < skip_to:
            return at
    return None


def check_file(path):
    text = path.read_text(encoding="utf-8")
    code = blank_out(text)
    lines = text.splitlines()
    findings = []
    for m in re.finditer(r"\bco_await\b", code):
        at = m.start()
        end = operand_end(code, at)
        for offset, what in check_operand(code, at + len("co_await"), end):
            findings.append((offset, what))
        first, last = statement_bounds(code, at)
        op = logical_operator_outside(code, first, last, at, end)
        if op is not None:
            findings.append((at, "a co_await inside an operand of && or ||"))
    result = []
    for offset, what in sorted(set(findings)):
        number = code.count("\n", 0, offset) + 1
        if SUPPRESS in lines[number - 1]:
            continue
        result.append(f"{path.relative_to(ROOT)}:{number}: {what}")
    return result


# (code, number of findings): run with --self-test.
SELF_TEST = [
    ("co_await pool.run([text] { return text; });", 1),
    ("co_await pool.run([=] { return 1; });", 1),
    ("co_await pool.run([t = std::move(text)]() mutable { return t; });", 1),
    ("co_await pool.run([*this] { return 1; });", 1),
    ("co_await pool.run([&] { return 1; });", 0),
    ("co_await pool.run([&a, this] { return a; });", 0),
    ("co_await pool.run(std::move(work));", 0),
    ("auto x = co_await f(Options{1, 2});", 1),
    ("auto x = co_await f(std::vector<int>{1, 2});", 1),
    ("auto x = co_await f(a, {1, 2});", 1),
    ("auto x = co_await f(values[0]);", 0),
    ("auto x = co_await f(\"Agg{1}\");  // Agg{2}", 0),
    ("if (ok && co_await f()) return;", 1),
    ("bool b = co_await f() || done;", 1),
    ("return x || g(co_await f());", 1),
    ("if (a && b) co_return co_await f();", 0),
    ("auto [a, b] = co_await (f() && g());", 0),
    ("for (auto&& item : co_await f()) use(item);", 0),
    ("auto x = co_await f(Agg{1});  // NOLINT(co-await)", 0),
    ("run([&]() -> Task<void> { co_await f(); }());", 0),
    ("f([&] { return a && b; }, co_await g());", 1),
]


def self_test():
    import tempfile
    failures = 0
    for code, expected in SELF_TEST:
        with tempfile.NamedTemporaryFile("w", suffix=".cpp", dir=ROOT, delete=False) as f:
            f.write("void f() {\n  " + code + "\n}\n")
            name = pathlib.Path(f.name)
        try:
            got = len(check_file(name))
        finally:
            name.unlink()
        if got != expected:
            failures += 1
            print(f"self-test: {code!r}: {got} findings, expected {expected}")
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    files = sys.argv[1:]
    paths = [pathlib.Path(f).resolve() for f in files] if files else [
        p for folder in FOLDERS for p in sorted((ROOT / folder).rglob("*")) if p.suffix in SUFFIXES
    ]
    findings = [f for p in paths for f in check_file(p)]
    for finding in findings:
        print(finding)
    if findings:
        print("check-co-await: GCC 12 miscompiles these; see docs/ARCHITECTURE.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
