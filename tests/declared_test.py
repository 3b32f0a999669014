"""What the code declares once and the manual page and the sample data file list again: the
data file keywords, the exit statuses with the messages that report them, the editing keys
and the cost file's columns must be the same everywhere, so that one added or changed in one
place and not the others fails here."""

import os
import re
import subprocess
import unittest

LISTS = os.environ["COSTGEN_DECLARED"]
MANUAL = os.environ["COSTGEN_MANUAL"]
SAMPLE = os.environ["COSTGEN_SAMPLE"]


def declared():
    lists, current = {}, None
    for line in subprocess.run([LISTS], capture_output=True, text=True, check=True).stdout.splitlines():
        if line.startswith("["):
            current = lists.setdefault(line.strip("[]"), [])
        else:
            current.append(line)
    return lists


def manual_section(name):
    with open(MANUAL, encoding="latin-1") as f:
        text = f.read()
    return text.split("\n.SH %s\n" % name, 1)[1].split("\n.SH ", 1)[0]


def term_names(section):
    """The names a section's .TP items start with: .B Name, .BI Name " args", .BR A ", " B."""
    names = []
    lines = section.splitlines()
    for tp, item in zip(lines, lines[1:]):
        if tp != ".TP":
            continue
        item = item.replace("\\-", "-")
        macro, rest = item.split(" ", 1)
        parts = re.findall(r'"[^"]*"|\S+', rest)
        if macro == ".BR":
            names += [p for p in parts if not p.startswith('"')]
        else:
            names.append(parts[0].strip('"'))
    return names


def messages(lines):
    """The errors and warnings that lines of the manual page show in bold."""
    texts = []
    for line in lines:
        if not line.startswith((".B ", ".BR ", ".RB ")):
            continue
        macro, rest = line.split(" ", 1)
        parts = [p.strip('"').replace("\\(dq", '"').replace("\\-", "-")
                 for p in re.findall(r'"[^"]*"|\S+', rest)]
        texts += [" ".join(parts)] if macro == ".B" else parts[macro == ".RB"::2]
    return [t for t in texts if t.startswith(("*** ERROR:", "WARNING:"))]


class DeclaredOnce(unittest.TestCase):
    def setUp(self):
        self.lists = declared()

    def test_keywords_in_the_manual_and_the_sample_header(self):
        self.assertEqual(term_names(manual_section("TARIFF DATA FILE FORMAT")), self.lists["keywords"])
        with open(SAMPLE, encoding="latin-1") as f:
            header = [l for l in f if l.startswith(";")]
        listed = [m.group(1) for l in header for m in [re.match(r";   ([A-Z]{4}) ", l)] if m]
        self.assertEqual(listed, self.lists["keywords"])

    def test_exit_statuses_in_the_manual(self):
        self.assertEqual(term_names(manual_section("EXIT STATUS")), self.lists["statuses"])

    def test_each_message_in_the_manual_under_the_status_it_ends_the_run_with(self):
        # The statuses' items, then (after .PP) what the run goes on after: status 0.
        items, going_on = manual_section("EXIT STATUS").split("\n.PP\n", 1)
        listed = {}
        for item in items.split(".TP\n")[1:]:
            status, *lines = item.splitlines()
            listed.update({text: status.split()[1] for text in messages(lines)})
        listed.update({text: "0" for text in messages(going_on.splitlines())})
        declared = {re.sub(r"\{(\w+)\}", r"\1", text): status
                    for status, text in (line.split(" ", 1) for line in self.lists["messages"])}
        self.assertEqual(listed, declared)

    def test_editing_keys_in_the_manual(self):
        self.assertEqual(term_names(manual_section("EDITING KEYS")), self.lists["keys"])

    def test_cost_file_columns_in_the_manual(self):
        section = manual_section("COST FILE FORMAT")
        widths = re.findall(r"^\.TP\n\.B .*\n(\d+) characters:", section, re.M)
        listed = ["%s %s" % (w, n) for w, n in zip(widths, term_names(section))]
        self.assertEqual(listed, self.lists["columns"])


if __name__ == "__main__":
    unittest.main()
