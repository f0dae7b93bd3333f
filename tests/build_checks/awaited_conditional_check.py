#!/usr/bin/env python3
"""Fails on a conditional operator that GCC 12 compiles wrongly in a coroutine.

GCC 12.2, the project's compiler, gets two things wrong about `c ? x : y` in a full-expression
that holds a co_await (or co_yield):

1. When the conditional is what is awaited - `co_await (c ? f() : g())`, also behind grouping
   parentheses, a unary operator or a member call on it - the awaitables of both arms are made
   and destroyed, so both coroutines run (or a task is destroyed twice).
2. When the arms make class-type temporaries - `co_await f(c ? g() : h())`,
   `x = c ? co_await f() : T()`, `(c ? g() : h()).v + co_await f()` - both arms are evaluated and
   a temporary is destroyed twice, wherever the conditional stands in that full-expression.

A conditional that only chooses between plain values is compiled right wherever it stands:
`co_await f(c ? 1 : 2)`, `co_await f(flag ? a : b)`. A scanner sees no types, so "plain" here is
what it can tell from the tokens alone: each arm is made of names (`a`, `ns::a`, `a.b`, `p->b`),
number and character literals, `true`, `false`, `nullptr`, `this` and the unary `!`, `-`, `~`,
`*`, `&`. Anything else in an arm (a call, a string literal, braces, another operator) may make a
class-type temporary, and the statement must be written another way: the choice in a statement
of its own before the co_await, or an if/else with a co_await in each branch.

A full-expression ends at `;`, at the braces of a block (the body of a lambda is a function of its
own) and at the parentheses of an if, while, switch, for or catch head. Comments, string and
character literals and preprocessor lines are skipped.

    awaited_conditional_check.py ROOT          scans the code folders of the repository at ROOT
    awaited_conditional_check.py --self-test   runs the checks on planted and legitimate forms
"""

import os
import re
import sys

CODE_FOLDERS = ("app", "engine", "runner", "plugins", "tests", "bench", "fuzz")
SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hpp", ".inl")

AWAITS = {"co_await", "co_yield"}
CONTROL_HEADS = {"if", "while", "switch", "for", "catch"}
BLOCK_AFTER = {")", "]", "else", "do", "try", "mutable", "noexcept", "override", "final",
               "const", "namespace", ";", "}", ":"}
PLAIN_WORDS = {"true", "false", "nullptr", "this"}
# `?` and `:` let a plain conditional nest in an arm of another (it is judged on its own too).
PLAIN_PUNCT = {"::", ".", "->", "!", "-", "~", "*", "&", "?", ":"}
PREFIX_OPERATORS = {"*", "&", "!", "-", "+", "~"}
KEYWORDS = {
    "alignas", "alignof", "asm", "auto", "bool", "break", "case", "catch", "char", "class",
    "co_await", "co_return", "co_yield", "const", "const_cast", "consteval", "constexpr",
    "constinit", "continue", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "operator", "private",
    "protected", "public", "register", "reinterpret_cast", "requires", "return", "short",
    "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "thread_local", "throw", "try", "typedef", "typeid", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "while",
}
# Longest first, so that `::` is never two colons and `->` never a minus.
PUNCTUATORS = sorted(
    ["<=>", "<<=", ">>=", "...", "->*", "::", "->", "++", "--", "<<", ">>", "<=", ">=", "==",
     "!=", "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", ".*", "##"],
    key=len, reverse=True)

IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*")
RAW_PREFIX = re.compile(r"(?:u8|u|U|L)?R\"([^ ()\\\t\n]{0,16})\(")
QUOTE_PREFIX = re.compile(r"(?:u8|u|U|L)?(['\"])")


class Token:
    __slots__ = ("kind", "text", "line", "col")

    def __init__(self, kind, text, line, col):
        self.kind, self.text, self.line, self.col = kind, text, line, col

    def __repr__(self):
        return f"{self.text}@{self.line}:{self.col}"


def tokenize(source):
    """The tokens of C++ source, without comments, literals' contents and preprocessor lines."""
    tokens = []
    i, n = 0, len(source)
    line, line_start = 1, 0
    at_line_start = True

    def advance_to(j):
        nonlocal i, line, line_start
        newlines = source.count("\n", i, j)
        if newlines:
            line += newlines
            line_start = source.rfind("\n", i, j) + 1
        i = j

    while i < n:
        c = source[i]
        if c == "\n":
            advance_to(i + 1)
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "\\" and source.startswith("\n", i + 1):
            advance_to(i + 2)
            continue
        if source.startswith("//", i):
            end = source.find("\n", i)
            advance_to(n if end < 0 else end)
            continue
        if source.startswith("/*", i):
            end = source.find("*/", i + 2)
            advance_to(n if end < 0 else end + 2)
            continue
        if c == "#" and at_line_start:
            # A preprocessor line, with its continuations.
            j = i
            while True:
                end = source.find("\n", j)
                if end < 0:
                    end = n
                    break
                if source[end - 1] == "\\" or source[end - 2:end] == "\\\r":
                    j = end + 1
                    continue
                break
            advance_to(end)
            continue
        at_line_start = False
        col = i - line_start + 1
        raw = RAW_PREFIX.match(source, i)
        if raw:
            closing = ")" + raw.group(1) + '"'
            end = source.find(closing, raw.end())
            end = n if end < 0 else end + len(closing)
            tokens.append(Token("str", '""', line, col))
            advance_to(end)
            continue
        quote = QUOTE_PREFIX.match(source, i)
        if quote:
            delimiter = quote.group(1)
            j = quote.end()
            while j < n and source[j] != delimiter and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            tokens.append(Token("str" if delimiter == '"' else "chr", delimiter * 2, line, col))
            advance_to(min(j + 1, n))
            continue
        number = NUMBER.match(source, i)
        if number:
            tokens.append(Token("num", number.group(0), line, col))
            i = number.end()
            continue
        ident = IDENT.match(source, i)
        if ident:
            tokens.append(Token("id", ident.group(0), line, col))
            i = ident.end()
            continue
        for p in PUNCTUATORS:
            if source.startswith(p, i):
                tokens.append(Token("punct", p, line, col))
                i += len(p)
                break
        else:
            tokens.append(Token("punct", c, line, col))
            i += 1
    return tokens


OPEN = {"(": ")", "[": "]", "{": "}"}
CLOSE = {")", "]", "}"}


def match_brackets(tokens):
    """The index of each bracket's partner (unbalanced ones, as macros can leave, have none)."""
    partner = {}
    stack = []
    for index, token in enumerate(tokens):
        if token.text in OPEN:
            stack.append(index)
        elif token.text in CLOSE:
            # Close the nearest opening of the same kind; openings left inside stay unmatched.
            for depth in range(len(stack) - 1, -1, -1):
                if OPEN[tokens[stack[depth]].text] == token.text:
                    partner[stack[depth]] = index
                    partner[index] = stack[depth]
                    del stack[depth:]
                    break
    return partner


def top_level_semicolon(tokens, partner, open_index):
    close = partner.get(open_index)
    if close is None:
        return False
    i = open_index + 1
    while i < close:
        text = tokens[i].text
        if text in OPEN and i in partner:
            i = partner[i] + 1
            continue
        if text == ";":
            return True
        i += 1
    return False


def is_block(tokens, partner, index, enclosing_is_block):
    """Whether the `{` at `index` opens a block (a body) rather than a braced initializer."""
    previous = tokens[index - 1].text if index > 0 else ";"
    if previous in BLOCK_AFTER:
        return True
    if previous == "{":
        return enclosing_is_block
    return top_level_semicolon(tokens, partner, index)


class Scanner:
    def __init__(self, tokens):
        self.tokens = tokens
        self.partner = match_brackets(tokens)
        self.spans = []

    def run(self):
        self.region(0, len(self.tokens), True)
        return self.spans

    def region(self, start, end, in_block):
        """Splits tokens[start:end] (the inside of a block, or the file) into full-expressions."""
        span = []
        i = start
        while i < end:
            token = self.tokens[i]
            text = token.text
            if text == ";":
                self.close(span)
                span = []
                i += 1
                continue
            if token.kind == "id" and text in CONTROL_HEADS:
                j = i + 1
                if j < end and self.tokens[j].text == "constexpr":
                    j += 1
                if j < end and self.tokens[j].text == "(" and j in self.partner:
                    self.close(span)
                    span = []
                    close = self.partner[j]
                    # The head: one full-expression, or three in a for.
                    self.head(j + 1, close)
                    i = close + 1
                    continue
            if text == "{" and i in self.partner and is_block(self.tokens, self.partner, i,
                                                                in_block):
                self.close(span)
                span = []
                close = self.partner[i]
                self.region(i + 1, close, True)
                i = close + 1
                continue
            if text in OPEN and i in self.partner:
                close = self.partner[i]
                span.append(i)
                span.extend(self.inside(i + 1, close))
                span.append(close)
                i = close + 1
                continue
            span.append(i)
            i += 1
        self.close(span)

    def head(self, start, end):
        span = []
        for index in self.inside(start, end):
            if self.tokens[index].text == ";":
                self.close(span)
                span = []
            else:
                span.append(index)
        self.close(span)

    def inside(self, start, end):
        """The tokens of a bracketed part of a full-expression; blocks in it (lambda bodies)
        are scanned as regions of their own and left out."""
        kept = []
        i = start
        while i < end:
            text = self.tokens[i].text
            if text == "{" and i in self.partner and is_block(self.tokens, self.partner, i, False):
                close = self.partner[i]
                self.region(i + 1, close, True)
                i = close + 1
                continue
            if text in OPEN and i in self.partner:
                close = self.partner[i]
                kept.append(i)
                kept.extend(self.inside(i + 1, close))
                kept.append(close)
                i = close + 1
                continue
            # A `;` here only comes from a for head or broken source: kept as a separator.
            kept.append(i)
            i += 1
        return kept

    def close(self, span):
        if any(self.tokens[index].text in AWAITS for index in span):
            self.spans.append(span)


def is_call_paren(tokens, index):
    """Whether the `(` at `index` calls or constructs (rather than groups)."""
    if index == 0:
        return False
    previous = tokens[index - 1]
    if previous.kind == "id":
        return previous.text not in KEYWORDS or previous.text in {
            "sizeof", "alignof", "decltype", "noexcept", "typeid", "static_cast",
            "dynamic_cast", "const_cast", "reinterpret_cast"}
    return previous.text in {")", "]", ">"}


def findings(tokens, span):
    """(token, message) for every conditional in a full-expression that holds a co_await."""
    result = []
    depth = []
    level = 0
    for index in span:
        text = tokens[index].text
        if text in OPEN:
            depth.append(level)
            level += 1
        elif text in CLOSE:
            level -= 1
            depth.append(level)
        else:
            depth.append(level)

    for k, index in enumerate(span):
        if tokens[index].text != "?":
            continue
        level = depth[k]
        # The `:` that belongs to this `?`: the first one at its level not taken by a nested one.
        pending = 0
        colon = None
        for m in range(k + 1, len(span)):
            if depth[m] < level:
                break
            if depth[m] != level:
                continue
            text = tokens[span[m]].text
            if text in (";", ","):
                break
            if text == "?":
                pending += 1
            elif text == ":":
                if pending == 0:
                    colon = m
                    break
                pending -= 1
        if colon is None:
            continue
        end = len(span)
        for m in range(colon + 1, len(span)):
            if depth[m] < level or (depth[m] == level and tokens[span[m]].text in (",", ";")):
                end = m
                break
        then_arm = [tokens[span[m]] for m in range(k + 1, colon)]
        else_arm = [tokens[span[m]] for m in range(colon + 1, end)]

        if awaited(tokens, span, depth, k):
            result.append((tokens[index], "a conditional operator is the operand of co_await: "
                           "GCC 12 makes and destroys the awaitables of both arms; write an "
                           "if/else with a co_await in each branch"))
        elif not (plain(then_arm) and plain(else_arm)):
            result.append((tokens[index], "a conditional operator with arms other than plain "
                           "names and numbers stands in a statement with co_await: where its "
                           "arms make class-type temporaries, GCC 12 evaluates both and "
                           "destroys one twice; choose in a statement of its own, or write an "
                           "if/else"))
    return result


def awaited(tokens, span, depth, k):
    """Whether the `?` at span position k is what a co_await in the span awaits: it stands in
    the operand itself, inside nothing but grouping parentheses (with prefix operators before
    them) that the co_await is directly in front of."""
    level = depth[k]
    m = k - 1
    while m >= 0:
        index = span[m]
        text = tokens[index].text
        if depth[m] > level:
            m -= 1
            continue
        if depth[m] == level:
            if text in AWAITS or text in (",", ";"):
                # `co_await c ? a : b` awaits c: the conditional stands beside it.
                return False
            m -= 1
            continue
        # The opening bracket around the current level.
        if text != "(" or is_call_paren(tokens, index):
            return False
        level = depth[m]
        p = m - 1
        while p >= 0 and depth[p] == level and tokens[span[p]].text in PREFIX_OPERATORS:
            p -= 1
        if p >= 0 and depth[p] == level and tokens[span[p]].text in AWAITS:
            return True
        m = p
    return False


def plain(arm):
    if not arm:
        return False
    for token in arm:
        if token.kind == "id":
            if token.text in KEYWORDS and token.text not in PLAIN_WORDS:
                return False
        elif token.kind in ("num", "chr"):
            continue
        elif token.kind == "punct" and token.text in PLAIN_PUNCT:
            continue
        else:
            return False
    return True


def check_source(source):
    tokens = tokenize(source)
    found = []
    for span in Scanner(tokens).run():
        found.extend(findings(tokens, span))
    return sorted(found, key=lambda f: (f[0].line, f[0].col))


def scan(root):
    failures = 0
    for folder in CODE_FOLDERS:
        base = os.path.join(root, folder)
        for directory, subfolders, files in os.walk(base):
            subfolders.sort()
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    source = f.read()
                for token, message in check_source(source):
                    print(f"{os.path.relpath(path, root)}:{token.line}:{token.col}: error: "
                          f"{message}")
                    failures += 1
    return failures


# Each planted form must be reported on the line marked `// here` (and only there); each
# legitimate form must pass.
PLANTED = {
    "the awaited conditional": """
        QCoro::Task<> Copy(Sheet* sheet, bool secret) {
            const auto notice =
                co_await (secret ? sheet->copySecret() : sheet->copyCode());  // here
        }""",
    "behind a unary operator": """
        QCoro::Task<> Run() { co_await *(c ? &a : &b); }  // here""",
    "with a member call on it": """
        QCoro::Task<> Run() { co_await (c ? a : b).then(next); }  // here""",
    "nested in the else arm": """
        QCoro::Task<> Run() { co_await (a ? f() : b ? g() : h()); }  // here""",
    "in an if head": """
        QCoro::Task<> Run() {
            if (co_await (c ? f() : g())) {  // here
                co_return;
            }
        }""",
    "in a coroutine lambda passed along": """
        void Start() {
            startDetached([self]() -> QCoro::Task<> {
                co_await (self ? f() : g());  // here
            }(), QStringLiteral("start"));
        }""",
    "an argument made by calls": """
        QCoro::Task<> Run() { co_await use(c ? make(1) : make(2)); }  // here""",
    "an argument of strings": """
        QCoro::Task<> Run() {
            co_await confirm(page, account ? t.deleteAccountTitle()  // here
                                           : t.deleteAllTitle());
        }""",
    "a string literal arm": """
        QCoro::Task<> Run() { co_await show(ok ? "done" : name); }  // here""",
    "co_await in an arm": """
        QCoro::Task<> Run() { const bool in = account ? co_await loggedIn() : false; }  // here""",
    "beside the co_await": """
        QCoro::Task<> Run() { r = (c ? make(5) : make(6)).v + co_await f(); }  // here""",
    "co_yield": """
        Generator<int> Run() { co_yield (c ? f() : g()); }  // here""",
    "over several lines after a label": """
        QCoro::Task<> Run(int k) {
            switch (k) {
                case 1:
                    co_await choose(k > 1
                                        ? QString::number(k)  // here
                                        : QString());
            }
        }""",
}

LEGITIMATE = {
    "an argument of plain names": "QCoro::Task<> Run() { co_await f(a ? b : c); }",
    "an argument of numbers": "QCoro::Task<> Run() { co_await sum(c ? 1 : 2, x); }",
    "numbers in a constructor call": "QCoro::Task<> Run() { co_await use(Val(c ? 1 : -2)); }",
    "members and pointers": "QCoro::Task<> Run() { co_await f(c ? p->a : s.b, &x, !y); }",
    "awaited in the condition": "QCoro::Task<> Run() { r = co_await ready() ? 1 : 0; }",
    "one co_await per branch": """
        QCoro::Task<> Copy(bool secret) {
            std::optional<Notice> notice;
            if (secret) {
                notice = co_await copySecret();
            } else {
                notice = co_await copyCode();
            }
        }""",
    "the choice in a statement of its own": """
        QCoro::Task<> Run() {
            QCoro::Task<int> task = c ? f() : g();
            co_await std::move(task);
            const QString title = account ? t.a() : t.b();
            co_await confirm(title);
        }""",
    "a conditional in a lambda body": """
        QCoro::Task<> Run() { co_await run([&] { return c ? make(1) : make(2); }); }""",
    "co_return and plain statements": """
        QCoro::Task<int> Run() {
            x = c ? make(1) : make(2);
            co_return c ? make(1) : make(2);
        }""",
    "comments, strings and characters": """
        // co_await (a ? b() : c());
        /* co_await (a ? b() : c()); */
        QCoro::Task<> Run() {
            co_await log("co_await (a ? b() : c())", u8"?:", R"x(co_await (a ? b() : c()))x");
            co_await put('?', '\\'', L'"', 1'000'000, 0x1p-3);
        }""",
    "a preprocessor line": """
        #define AWAIT_EITHER(c) co_await (c ? f() : g())
        QCoro::Task<> Run() { co_await f(); }""",
    "scope and labels": """
        QCoro::Task<> Run(int k) {
            switch (k) {
                case Kind::kOne: r = k ? 1 : 2; co_await QCoro::sleepFor(std::chrono::seconds(1));
                default: break;
            }
            for (const auto& item : items) { co_await f(item ? a : b); }
        }""",
    "a braced initializer": "QCoro::Task<> Run() { co_await f(Options{c ? 1 : 2, d}); }",
}


def self_test():
    failures = 0
    for name, source in PLANTED.items():
        expected = [number for number, text in enumerate(source.split("\n"), 1)
                    if "// here" in text]
        reported = sorted({token.line for token, _ in check_source(source)})
        if reported != expected:
            print(f"self-test: planted form '{name}': reported on lines {reported}, "
                  f"expected {expected}")
            failures += 1
    for name, source in LEGITIMATE.items():
        reported = check_source(source)
        if reported:
            lines = sorted({token.line for token, _ in reported})
            print(f"self-test: legitimate form '{name}' was reported on lines {lines}")
            failures += 1
    total = len(PLANTED) + len(LEGITIMATE)
    print(f"self-test: {total - failures} of {total} forms judged as expected")
    return failures


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    if len(argv) != 2:
        print(__doc__)
        return 2
    failures = scan(argv[1])
    if failures:
        print(f"{failures} conditional operator(s) that GCC 12 compiles wrongly in a coroutine")
        return 1
    print("no conditional operator that GCC 12 compiles wrongly in a coroutine")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
