"""Random Redcode sources for comparing two builds.

generate(seed, index) gives the same bytes for the same seed and index on
every machine: every choice comes from one random.Random seeded by both.
A source mixes valid and faulty uses of the assembler's features; each
source also says which features it used, so a run can report how far the
generator reached.
"""

import random

OPCODES = ["MOV", "ADD", "SUB", "MUL", "DIV", "MOD", "JMZ", "JMN", "DJN", "CMP",
           "SLT", "SPL", "DAT", "JMP", "SEQ", "SNE", "NOP", "LDP", "STP"]
MODIFIERS = ["A", "B", "AB", "BA", "F", "X", "I"]
MODES = "#$@<>*{}"
BINARY_OPERATORS = ["*", "/", "%", "+", "-", "==", "!=", "<", ">", "<=", ">=", "&&", "||"]
PREDEFINED = ["CORESIZE", "MAXPROCESSES", "MAXCYCLES", "MAXLENGTH", "MINDISTANCE",
              "VERSION", "WARRIORS", "ROUNDS", "PSPACESIZE"]

# Every feature a source may be counted under, in the order the reach
# summary prints them.
FEATURES = [
    "label", "label:colon", "label:several-per-line", "label:own-line", "label:too-many",
    "label:concatenated-&", "label:redefined", "label:forward-use",
    "equ:one-line", "equ:multi-line", "equ:empty-continuation", "equ:of-equ",
    "equ:recursive", "equ:forward-use", "equ:opcode-text", "equ:without-label",
    "equ:in-operand", "equ:whole-instruction",
    "for:block", "for:nested", "for:counter-used", "for:zero", "for:negative",
    "for:huge", "for:bad-count", "for:unclosed", "rof:unopened", "for:in-operand",
    "curline", "curline:label-position",
    "org", "org:forward", "end", "end:forward", "end:text-after", "pin", "pin:forward",
    "org+end",
    "comment:redcode", "comment:redcode-twice", "comment:text-before-redcode",
    "comment:name", "comment:author", "comment:date", "comment:version",
    "comment:assert", "comment:assert-fails", "comment:assert-invalid",
    "comment:plain", "comment:trailing",
    "expr:operator", "expr:unary", "expr:parentheses", "expr:register",
    "expr:assignment", "expr:overflow", "expr:division-by-zero", "expr:bad",
    "expr:predefined", "expr:huge-number", "expr:undefined-symbol",
    "opcode", "opcode:lower-case", "opcode:one-operand", "opcode:no-operand",
    "modifier", "modifier:bad", "mode", "mode:doubled",
    "noise:tab", "noise:crlf", "noise:cr", "noise:cr-mid-line", "noise:long-line",
    "noise:high-byte", "noise:nul", "noise:backslash-continuation", "noise:blank-line",
    "noise:stray-token", "noise:too-many-instructions",
] + ["opcode " + o for o in OPCODES] + ["modifier ." + m for m in MODIFIERS] + ["mode " + m for m in MODES] + [
    "operator " + o for o in BINARY_OPERATORS] + ["operator unary " + o for o in "-!+"] + [
    "symbol " + p for p in PREDEFINED]


class Source:
    """The lines of one source as it is built, and the features used."""

    def __init__(self, rng):
        self.rng = rng
        self.lines = []
        self.features = set()
        self.labels = []       # labels defined so far (usable backwards)
        self.later = []        # labels to be defined further down
        self.equs = {}         # EQU names defined so far, by kind of text
        self.counters = []     # FOR counters of the blocks we are inside
        self.block_depth = 0   # FOR blocks we are inside
        self.name_count = 0
        self.fault = 0.0       # chance of each element being faulty
        self.forward = True    # whether labels may still be used before they are defined

    def use(self, *features):
        self.features.update(features)

    def faulty(self):
        return self.rng.random() < self.fault

    def fresh_name(self):
        self.name_count += 1
        rng = self.rng
        stem = rng.choice(["x", "lbl", "top", "loop", "step", "ptr", "b", "_c_", "Ho", "bomb"])
        # A name without its number may meet an earlier one: a faulty source's.
        return f"{stem}{self.name_count}" if self.fault == 0.0 or rng.random() < 0.9 else stem

    def add(self, text):
        self.lines.append(text)


def number(src):
    rng = src.rng
    r = rng.random()
    if r < 0.6:
        return str(rng.randint(0, 20))
    if r < 0.85:
        return str(rng.randint(0, 9000))
    if src.fault == 0.0:
        return str(rng.randint(0, 30000))
    src.use("expr:huge-number")
    return rng.choice(["2147483647", "2147483648", "4294967296", "65535", "65536",
                       "99999999999999999999", "0" * rng.randint(2, 30) + "7"])


def primary(src, depth):
    rng = src.rng
    r = rng.random()
    if r < 0.45 or depth > 3:
        return number(src)
    if r < 0.55 and src.labels:
        src.use("label")
        return rng.choice(src.labels)
    if r < 0.62 and src.forward:
        name = src.fresh_name()
        src.later.append(name)
        src.use("label:forward-use")
        return name
    if r < 0.68 and equ_names(src, "expr"):
        return rng.choice(equ_names(src, "expr"))
    if r < 0.74:
        name = rng.choice(PREDEFINED)
        src.use("expr:predefined", "symbol " + name)
        return name
    if r < 0.78 and src.counters:
        src.use("for:counter-used")
        return rng.choice(src.counters)
    if r < 0.83:
        src.use("expr:register")
        letter = rng.choice("abcxyzAQ")
        if rng.random() < 0.3:
            src.use("expr:assignment")
            return f"({letter}={expression(src, depth + 1)})"
        return letter
    if r < 0.87:
        src.use("curline")
        return "CURLINE"
    if r < 0.92:
        src.use("expr:unary")
        prefix = rng.choice(["-", "!", "+", "- "])
        src.use("operator unary " + prefix.strip())
        return prefix + primary(src, depth + 1)
    src.use("expr:parentheses")
    return "(" + expression(src, depth + 1) + ")"


def expression(src, depth=0):
    rng = src.rng
    text = primary(src, depth)
    for _ in range(rng.choice([0, 0, 1, 1, 2, 3])):
        op = rng.choice(BINARY_OPERATORS)
        src.use("expr:operator", "operator " + op)
        space = rng.choice(["", "", " ", "\t"])
        if op in ("/", "%") and src.fault == 0.0:
            right = str(rng.randint(1, 9))
        else:
            right = primary(src, depth + 1)
        text += space + op + space + right
    if src.faulty():
        kind = rng.randrange(6)
        if kind == 0:
            src.use("expr:division-by-zero")
            text += rng.choice(["/0", "%0", "/(1-1)"])
        elif kind == 1:
            src.use("expr:overflow")
            text = rng.choice(["2147483647+1", "46341*46341", "-2147483647-2", "65536*65536"]) + "+" + text
        elif kind == 2:
            src.use("expr:bad")
            text = rng.choice(["(" + text, text + ")", text + " 2", text + "+", "&" + text, text + "|1", "="])
        elif kind == 3:
            src.use("expr:undefined-symbol")
            text += "+undefined_" + str(src.name_count)
        elif kind == 4:
            src.use("expr:register")
            text += "+" + rng.choice("qrst")
        else:
            src.use("expr:overflow")
            text = "2147483647*2+" + text
    return text


def operand(src):
    rng = src.rng
    mode = ""
    if rng.random() < 0.6:
        mode = rng.choice(MODES)
        src.use("mode", "mode " + mode)
        if src.faulty():
            src.use("mode:doubled")
            mode += rng.choice(MODES)
    return mode + expression(src)


def label_prefix(src, allow=True):
    """Zero or more labels for the start of a line; they are then defined."""
    rng = src.rng
    if not allow or rng.random() < 0.55:
        return ""
    count = 1 if rng.random() < 0.8 else rng.randint(2, 3)
    if src.faulty() and rng.random() < 0.2:
        count = 8
        src.use("label:too-many")
    parts = []
    for _ in range(count):
        name = None
        in_block = bool(src.counters) or src.block_depth > 0
        if src.counters and (rng.random() < 0.4 or src.fault == 0.0):
            # A label in a repeated block takes the counter, or its later
            # repetitions redefine it.
            src.use("label:concatenated-&")
            name = src.fresh_name() + "&" + rng.choice(src.counters)
            in_block = False
        elif src.later and rng.random() < 0.5 and not in_block:
            name = src.later.pop(rng.randrange(len(src.later)))
        else:
            name = src.fresh_name()
        if in_block and src.fault == 0.0:
            continue
        if rng.random() < 0.05 and src.labels and src.fault > 0.0:
            src.use("label:redefined")
            name = rng.choice(src.labels)
        elif "&" not in name:
            src.labels.append(name)
        colon = ""
        if rng.random() < 0.3:
            src.use("label:colon")
            colon = ":"
        parts.append(name + colon)
    if not parts:
        return ""
    src.use("label")
    if len(parts) > 1:
        src.use("label:several-per-line")
    return rng.choice([" ", "\t", "  "]).join(parts) + rng.choice([" ", "\t", "   "])


def opcode_text(src):
    rng = src.rng
    op = rng.choice(OPCODES)
    src.use("opcode", "opcode " + op)
    if rng.random() < 0.3:
        src.use("opcode:lower-case")
        op = op.lower() if rng.random() < 0.7 else op.capitalize()
    if rng.random() < 0.4:
        mod = rng.choice(MODIFIERS)
        src.use("modifier", "modifier ." + mod)
        if src.faulty():
            src.use("modifier:bad")
            mod = rng.choice(["Q", "", "ABX", "1"])
        op += "." + (mod.lower() if rng.random() < 0.2 else mod)
    return op


def instruction(src, labels=True):
    rng = src.rng
    prefix = label_prefix(src, labels)
    op = opcode_text(src)
    r = rng.random()
    if r < 0.7:
        body = operand(src) + rng.choice([",", ", ", " , ", ",\t"]) + operand(src)
    elif r < 0.9 or not src.faulty():
        src.use("opcode:one-operand")
        if src.fault == 0.0 and op.split(".")[0].upper() not in ("DAT", "SPL", "JMP", "NOP"):
            op = rng.choice(["DAT", "SPL", "JMP", "NOP", "jmp", "dat"])
            src.use("opcode " + op.upper())
        body = operand(src)
    else:
        src.use("opcode:no-operand")
        body = rng.choice(["", ",", ", 1", "1,", "#"])
    comment = ""
    if rng.random() < 0.15:
        src.use("comment:trailing")
        comment = rng.choice([" ; a comment", ";x;y", "\t; mov 0, 1"])
    return prefix + op + rng.choice([" ", "\t", "  "]) + body + comment


def equ_names(src, kind):
    """EQU names of one kind of text; any kind in a source that may be faulty."""
    return [n for n, k in src.equs.items() if k == kind or src.fault > 0.0]


def equ_definition(src):
    rng = src.rng
    name = src.fresh_name()
    r = rng.random()
    kind = "expr"
    if r < 0.45:
        text = expression(src)
    elif r < 0.6:
        src.use("equ:opcode-text")
        text, kind = opcode_text(src), "opcode"
    elif r < 0.7 and equ_names(src, "expr"):
        src.use("equ:of-equ")
        text = rng.choice(equ_names(src, "expr")) + rng.choice(["", "+1", "*2"])
    elif r < 0.8:
        src.use("equ:whole-instruction")
        text, kind = instruction(src, labels=False), "insn"
    elif r < 0.87 and src.fault > 0.0:
        src.use("equ:recursive")
        text = name + "+1"
    else:
        text, kind = "", "empty"
    if src.faulty() and rng.random() < 0.3:
        src.use("equ:without-label")
        src.add("\tEQU " + text)
        return
    src.use("equ:one-line")
    src.add(name + rng.choice([" ", "\t", ": "]) + rng.choice(["EQU", "equ", "Equ"]) + " " + text)
    if rng.random() < 0.25:
        src.use("equ:multi-line")
        if kind != "insn":
            kind = "lines"
        for _ in range(rng.randint(1, 3)):
            if rng.random() < 0.4:
                src.use("equ:empty-continuation")
                src.add(rng.choice(["EQU", "equ", "\tEQU", "EQU "]))
            else:
                src.add("\tEQU " + (instruction(src, labels=False) if rng.random() < 0.6 else expression(src)))
    src.equs[name] = kind


def equ_use(src):
    rng = src.rng
    if not src.equs:
        return
    name = rng.choice(list(src.equs))
    kind = src.equs[name] if src.fault == 0.0 else rng.choice(["expr", "opcode", "insn"])
    if kind in ("expr", "empty", "lines"):
        # An expression text in an operand; an empty or several-line text
        # too, which a valid source leaves to the faulty ones.
        if kind != "expr" and src.fault == 0.0:
            return
        if rng.random() < 0.5:
            op = opcode_text(src)
            if src.fault == 0.0:
                op = rng.choice(["DAT", "JMP", "spl", "NOP.f"])
            src.add(label_prefix(src) + op + " " + name)
        else:
            src.add(label_prefix(src) + opcode_text(src) + " " + name + ", " + operand(src))
    elif kind == "opcode":
        src.add(label_prefix(src) + name + " " + operand(src) + rng.choice(["", ", 1"]))
    else:
        src.add(label_prefix(src) + name)


def equ_forward(src):
    """A name used above its EQU."""
    rng = src.rng
    name = src.fresh_name()
    src.use("equ:forward-use")
    src.add(opcode_text(src) + " " + name + rng.choice(["", ", 1", "+1, 0"]))
    src.add(name + " EQU " + expression(src))
    src.equs[name] = "expr"


def for_block(src, depth=0):
    rng = src.rng
    src.use("for:block")
    counter = None
    prefix = ""
    if rng.random() < 0.7:
        counter = src.fresh_name()
        if src.fault == 0.0 and counter.startswith("_"):
            # x&_c joins no counter: a name after & must begin with a letter.
            counter = "c" + counter
        prefix = counter + " "
        if rng.random() < 0.2:
            prefix = src.fresh_name() + " " + prefix
    r = rng.random()
    if src.faulty():
        kind = rng.randrange(4)
        count = ["0", "-" + number(src), "70000", "1/0"][kind]
        src.use(["for:zero", "for:negative", "for:huge", "for:bad-count"][kind])
    elif r < 0.1:
        src.use("for:zero")
        count = "0"
    elif r < 0.2:
        count = expression(src)
    else:
        count = str(rng.randint(1, 4))
    src.add(prefix + rng.choice(["FOR", "for", "For"]) + " " + count)
    if counter:
        src.counters.append(counter)
    src.block_depth += 1
    for _ in range(rng.randint(1, 3)):
        if depth < 2 and rng.random() < 0.2:
            src.use("for:nested")
            for_block(src, depth + 1)
        else:
            element(src, in_block=True)
    src.block_depth -= 1
    if counter:
        src.counters.remove(counter)
    if src.faulty() and rng.random() < 0.3:
        src.use("for:unclosed")
        return
    src.add(rng.choice(["ROF", "rof", "\tROF"]))


def pseudo(src, kind):
    rng = src.rng
    name = rng.choice(src.labels) if src.labels and rng.random() < 0.5 else None
    forward = False
    if name is None and rng.random() < 0.5 and src.forward:
        name = src.fresh_name()
        src.later.append(name)
        forward = True
    arg = name if name else expression(src)
    if kind == "ORG":
        src.use("org")
        if forward:
            src.use("org:forward")
    elif kind == "PIN":
        src.use("pin")
        if forward:
            src.use("pin:forward")
    src.add(label_prefix(src) + rng.choice([kind, kind.lower()]) + " " + arg)


def element(src, in_block=False):
    rng = src.rng
    r = rng.random()
    if r < 0.45:
        src.add(instruction(src))
    elif r < 0.55:
        # An EQU in a repeated block is defined again by every repetition.
        if in_block and src.fault == 0.0:
            src.add(instruction(src))
        else:
            equ_definition(src)
    elif r < 0.62:
        equ_use(src)
    elif r < 0.64 and not (in_block and src.fault == 0.0):
        equ_forward(src)
    elif r < 0.71 and not in_block:
        for_block(src)
    elif r < 0.74:
        src.use("label:own-line")
        src.add(label_prefix(src).rstrip() or src.fresh_name())
    elif r < 0.76:
        pseudo(src, "ORG")
    elif r < 0.78:
        pseudo(src, "PIN")
    elif r < 0.80:
        src.use("comment:plain")
        src.add(rng.choice([";strategy bombs", "; redcode", ";kill x", ";", ";NAMES x"]))
    elif r < 0.82:
        src.use("noise:blank-line")
        src.add(rng.choice(["", "   ", "\t"]))
    elif r < 0.84 and src.faulty():
        src.use("rof:unopened")
        src.add("ROF")
    elif r < 0.86 and src.faulty():
        src.use("curline:label-position")
        src.add("CURLINE " + instruction(src, labels=False))
    elif r < 0.88 and src.faulty():
        src.use("for:in-operand")
        src.add(opcode_text(src) + " FOR 1, " + rng.choice(["ROF", "EQU", "FOR"]))
        if "EQU" in src.lines[-1]:
            src.use("equ:in-operand")
    elif r < 0.90 and src.faulty():
        src.use("noise:stray-token")
        src.add(rng.choice(["1 mov 0, 1", ", mov 0, 1", "# x", "x&y dat 0", "x & dat 1", "|", "mov 0, 1, 2"]))
        if "&" in src.lines[-1]:
            src.use("label:concatenated-&")
    elif r < 0.92:
        src.use("curline")
        src.add(label_prefix(src) + rng.choice(["MOV", "add.ab", "SPL", "DAT", "seq"]) + " CURLINE" + rng.choice([", 0", "+1, 2", " , CURLINE-1", ", curline" if src.fault > 0.0 else ", 1"]))
    else:
        src.add(instruction(src))


def header(src):
    rng = src.rng
    if rng.random() < 0.1:
        src.use("comment:text-before-redcode", "comment:redcode")
        src.add("From: someone")
        src.add("mov 0, 1 ; dropped")
        src.add(";assert 0")
        src.add(";redcode-94")
    elif rng.random() < 0.8:
        src.use("comment:redcode")
        src.add(rng.choice([";redcode-94", ";redcode", ";REDCODE x", ";redcode-94nop"]))
    for directive in ["name", "author", "date", "version"]:
        if rng.random() < 0.4:
            src.use("comment:" + directive)
            text = rng.choice(["", " Imp ; the classic", "\tsomeone", " 1.0  "])
            src.add(";" + rng.choice([directive, directive.upper(), directive.capitalize()]) + text)
    if rng.random() < 0.75:
        src.use("comment:assert")
        r = rng.random()
        if r < 0.6:
            cond = rng.choice(["CORESIZE == 8000", "1", "CORESIZE%4==0", "MAXLENGTH >= 20",
                               "VERSION >= 80", "(6293 % PSPACESIZE) == 293", "MAXPROCESSES>1 && WARRIORS<5"])
            if src.fault == 0.0 and cond == "CORESIZE == 8000":
                cond = "CORESIZE >= 800"
        elif r < 0.8 or src.fault == 0.0:
            cond = "CORESIZE >= 800"
        elif r < 0.9:
            src.use("comment:assert-fails")
            cond = rng.choice(["0", "CORESIZE == 1", "ROUNDS > 99999"])
        else:
            src.use("comment:assert-invalid")
            cond = rng.choice(["", "1/0", "(", "x x"])
        src.add(";" + rng.choice(["assert", "ASSERT", "Assert"]) + " " + cond + rng.choice(["", " ; why"]))
        src.use("expr:predefined")


def noise(src, text_lines):
    """Line ends and line noise over the finished lines, as bytes."""
    rng = src.rng
    out = []
    ending_choice = rng.random()
    # Bytes that break a line only in some sources, so that most stay valid.
    level = 1.0 if rng.random() < 0.3 else 0.0
    for line in text_lines:
        data = line.encode("latin-1", "replace")
        if rng.random() < 0.03:
            src.use("noise:tab")
            data = data.replace(b" ", b"\t")
        if rng.random() < 0.01 * level:
            src.use("noise:high-byte")
            pos = rng.randint(0, len(data))
            data = data[:pos] + bytes([rng.randint(0x80, 0xff)]) + data[pos:]
        if rng.random() < 0.005 * level:
            src.use("noise:nul")
            pos = rng.randint(0, len(data))
            data = data[:pos] + b"\0" + data[pos:]
        if rng.random() < 0.005 * level:
            src.use("noise:cr-mid-line")
            pos = rng.randint(0, len(data))
            data = data[:pos] + b"\r" + data[pos:]
        if rng.random() < 0.005:
            src.use("noise:long-line")
            data = data + b" " * rng.randint(200, 300) + b"; " + b"y" * rng.randint(0, 60)
        if rng.random() < 0.01 * level:
            src.use("noise:backslash-continuation")
            data += b"\\"
        if ending_choice < 0.1:
            src.use("noise:crlf")
            data += b"\r\n"
        elif ending_choice < 0.13:
            src.use("noise:cr")
            data += b"\r"
        else:
            data += b"\n"
        out.append(data)
    if out and rng.random() < 0.3:
        out[-1] = out[-1].rstrip(b"\r\n")
    return b"".join(out)


def generate(seed, index):
    """The source number `index` of run `seed`: (bytes, set of features)."""
    rng = random.Random(f"{seed}:{index}")
    src = Source(rng)
    src.fault = rng.choice([0.0, 0.0, 0.0, 0.02, 0.08, 0.3])
    header(src)
    # Most sources stay short, so that they fit the lengths of every setting.
    size = rng.choice([1, 2, 3, 4, 5, 6, 8, 10, 14, 20])
    for _ in range(size):
        element(src)
    src.forward = False
    if src.later and (src.fault == 0.0 or rng.random() < 0.7):
        # Define some labels that were used forward.
        keep = len(src.later) if src.fault == 0.0 else rng.randint(1, len(src.later))
        for name in src.later[:keep]:
            src.add(name + rng.choice([" ", ": "]) + instruction(src, labels=False))
            src.labels.append(name)
        src.later.clear()
    if rng.random() < 0.03:
        src.use("noise:too-many-instructions")
        src.add("big FOR 120")
        src.add("DAT 0, 0")
        src.add("ROF")
    if rng.random() < 0.1:
        pseudo(src, "ORG")
    r = rng.random()
    if r < 0.45:
        src.use("end")
        arg = ""
        if src.labels and rng.random() < 0.3:
            arg = " " + rng.choice(src.labels)
            if "org" in src.features:
                src.use("org+end")
        elif rng.random() < 0.1 and src.fault > 0.0:
            arg = " " + src.fresh_name()
            src.use("end:forward")
        src.add(rng.choice(["END", "end", "\tEND"]) + arg)
        if rng.random() < 0.3:
            src.use("end:text-after")
            src.add(rng.choice(["this is no redcode", "mov 0, 1", ";redcode", "x EQU"]))
    elif r < 0.5:
        src.use("comment:redcode-twice")
        src.add(";redcode")
        src.add("after the second redcode line")
    data = noise(src, src.lines)
    return data, src.features
