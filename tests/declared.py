"""What the code declares once, as the program `declared_lists` prints it: the lists the tests
take their prompts, keystroke files and cost file layout from, and check the manual against."""

import collections
import os
import subprocess

__all__ = ["PROGRAM", "DECLARED", "ENTER", "ESC", "declared_lists", "Question", "QUESTIONS", "ASKED",
           "OPENING", "SECONDS", "prompt", "offered", "shown_as", "answers", "typed",
           "HEADER_LINES", "COLUMNS", "cost_line", "entry_lines", "REASONS", "with_reason",
           "MESSAGES", "message", "SCRATCH"]

# Absolute, so that the tests may run the program from any folder.
PROGRAM = os.path.abspath(os.environ.get(
    "COSTGEN", os.path.join(os.path.dirname(__file__), "..", "build", "costgen")))
# What the code declares: the dialogue and the cost file's layout (the build tree's tests/).
DECLARED = os.path.abspath(os.environ.get(
    "COSTGEN_DECLARED", os.path.join(os.path.dirname(PROGRAM), "tests", "declared_lists")))

# The keys that end an answer and abandon a field.
ENTER = "\r"
ESC = "\x1b"


def declared_lists(program):
    """{heading: [line, ...]} of what `program` prints."""
    lists, current = {}, None
    out = subprocess.run([program], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("["):
            current = lists.setdefault(line.strip("[]"), [])
        else:
            current.append(line)
    return lists


_LISTS = declared_lists(DECLARED)


class Question(collections.namedtuple("Question",
                                      "name kind length file_length default suffix named_as prompt")):
    """A question of the dialogue as the program declares it."""


QUESTIONS = [Question(n, k, int(l), int(f), d, s, a, p)
             for n, k, l, f, d, s, a, p in (line.split("\t") for line in _LISTS["dialogue"])]
ASKED = {q.name: q for q in QUESTIONS}
# The questions every run asks, to the cost file's name; the seconds per unit of a new local
# data file.
OPENING = QUESTIONS[:[q.kind for q in QUESTIONS].index("yes_or_no")]
SECONDS = [q for q in QUESTIONS if q.kind == "seconds"]


def prompt(name, local_file="LOCAL.DAT"):
    """A question's prompt as shown; the create question names the local data file."""
    return ASKED[name].prompt.replace("{NAME}", local_file)


def offered(name, town=""):
    """What a question's field offers: its default, or the name made from the town."""
    q = ASKED[name]
    return town.upper()[:8] + q.suffix if q.suffix and town else q.default


def shown_as(name):
    """How a refusal names the question: as declared, or by its prompt without the colon."""
    q = ASKED[name]
    return q.named_as or q.prompt.rstrip().rstrip(":")


def answers(start=None, stop=None, until=None, line_end=ENTER, key_end=None, **given):
    """The keys that answer the dialogue, question by question, as a keystroke file gives them:
    each given answer typed and ended by a line end (none after one that ends with Esc), each
    other one accepted as offered (a line end alone). The opening questions; then, when
    `create` is given, its key on its line (`key_end` after it instead, if given), and after a
    "y" the seconds per unit and the zones' area codes (lists: `near_codes=["04307"]`), each
    list ended by an empty line. `start` and `stop` name the first and last question answered;
    `until`, the first not answered."""
    unknown = set(given) - set(ASKED)
    if unknown:
        raise KeyError("no such question: %s" % ", ".join(sorted(unknown)))
    names = [q.name for q in QUESTIONS]
    first = names.index(start or names[0])
    if until is not None:
        stop = names[names.index(until) - 1]
    if stop is None:
        creating = given.get("create", "").lower() == "y" or first > len(OPENING)
        stop = names[-1] if creating else "create" if "create" in given else OPENING[-1].name
    keys = ""
    for q in QUESTIONS[first:names.index(stop) + 1]:
        if q.kind == "area_codes":
            keys += "".join(code + line_end for code in given.get(q.name, [])) + line_end
        elif q.kind == "yes_or_no":
            keys += given.get(q.name, "") + (line_end if key_end is None else key_end)
        else:
            text = given.get(q.name, "")
            keys += text if text.endswith(ESC) else text + line_end
    return keys


def typed(start=None, stop=None, until=None, **given):
    """The same keys as a user types them at the terminal: the create question takes its key
    alone, without a line end."""
    return answers(start, stop, until, key_end="", **given)


# The cost file's layout as the program declares it: the header's lines, then the entry lines
# in columns of these widths, each text left-justified, one space between.
HEADER_LINES = int(_LISTS["header"][0])
COLUMNS = tuple(int(line.split(" ", 1)[0]) for line in _LISTS["columns"])


def cost_line(*texts):
    """An entry line of the cost file (without its CR LF) holding these texts."""
    return " ".join(str(t).ljust(w) for t, w in zip(texts, COLUMNS))


def entry_lines(cost_file):
    """The entry lines of a cost file's bytes, without their CR LF."""
    return cost_file.decode("latin-1").split("\r\n")[HEADER_LINES:-1]


# The reasons of the program's own that the line after an error about a file gives.
REASONS = dict(line.split("\t", 1) for line in _LISTS["reasons"])


def with_reason(error, why):
    """An error's line and the line after it that says why, as standard output shows them: a
    reason of the program's own by its name, or the system's own words."""
    return "%s\n    %s\n" % (error, REASONS.get(why, why))


# The messages by name: their texts with placeholders in braces ({NAME}, {N}, ...).
MESSAGES = {name: text for _, name, text in (line.split("\t", 2) for line in _LISTS["messages"])}


def message(name, **values):
    """A message as the program prints it, each placeholder filled with its value."""
    text = MESSAGES[name]
    for placeholder, value in values.items():
        text = text.replace("{%s}" % placeholder, str(value))
    return text

# What a scratch file's name adds to the final name: each X a letter or digit.
SCRATCH = _LISTS["scratch"][0][len("NAME"):]
