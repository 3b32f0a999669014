"""What the code declares once and the manual page and the sample data file list again: the
data file keywords, the exit statuses with the messages that report them, the editing keys,
the cost file's columns and the dialogue's questions must be the same everywhere, so that one
added or changed in one place and not the others fails here, naming it."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))
from stopping import TestCase, main  # noqa: E402
from declared import declared_lists  # noqa: E402

LISTS = os.environ["COSTGEN_DECLARED"]
MANUAL = os.environ["COSTGEN_MANUAL"]
SAMPLE = os.environ["COSTGEN_SAMPLE"]
# Windows' manual (MANUAL.TXT's page), checked against the lists of the plain tree's program:
# it names the folder the Windows program looks in for the sample, and leaves out what Windows
# has not: FIFOs to wait for, block devices, sockets, sticky folders and a file size limit.
WINDOWS_DATADIR = os.environ.get("COSTGEN_WINDOWS_DATADIR")
NOT_ON_WINDOWS = {"cannot_replace", "link_not_followed", "waiting_for_reader", "is_block_device",
                  "is_socket", "over_size_limit", "another_users_file", "shared_link"}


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
    """The errors, warnings and wait notices that lines of the manual page show in bold."""
    texts = []
    for line in lines:
        if not line.startswith((".B ", ".BR ", ".RB ")):
            continue
        macro, rest = line.split(" ", 1)
        parts = [p.strip('"').replace("\\(dq", '"').replace("\\-", "-")
                 for p in re.findall(r'"[^"]*"|\S+', rest)]
        texts += [" ".join(parts)] if macro == ".B" else parts[macro == ".RB"::2]
    return [t.replace("\\&", "") for t in texts if t.startswith(("*** ERROR:", "WARNING:", "Waiting for"))]


def dialogue_items(section):
    """The DIALOGUE section's items: (the bold text of the .TP line, the lines below it)."""
    items = []
    for part in section.split(".TP\n")[1:]:
        first, *body = part.split("\n.PP\n", 1)[0].splitlines()
        items.append((first.split(" ", 1)[1].replace("\\-", "-"), body))
    return items


class DeclaredOnce(TestCase):
    maxDiff = None

    def setUp(self):
        super().setUp()
        self.lists = declared_lists(LISTS)
        if WINDOWS_DATADIR:
            for name in ("messages", "reasons"):
                self.lists[name] = [line.replace(self.lists["data folder"][0], WINDOWS_DATADIR)
                                    for line in self.lists[name]
                                    if line.split("\t")[-2] not in NOT_ON_WINDOWS]

    def assertSameItems(self, code, listed, where):
        """The same items in the same order, or a failure that names each one amiss."""
        if code == listed:
            return
        lines = ["in the code, not in %s: %r" % (where, item) for item in code if item not in listed]
        lines += ["in %s, not in the code: %r" % (where, item) for item in listed if item not in code]
        if not lines:
            lines = ["%s lists them in another order:" % where] + ["  %r" % item for item in listed]
        self.fail("\n".join(lines))

    def test_keywords_in_the_manual_and_the_sample_header(self):
        self.assertSameItems(self.lists["keywords"], term_names(manual_section("TARIFF DATA FILE FORMAT")),
                             "the manual's TARIFF DATA FILE FORMAT")
        with open(SAMPLE, encoding="latin-1") as f:
            header = [l for l in f if l.startswith(";")]
        listed = [m.group(1) for l in header for m in [re.match(r";   ([A-Z]{4}) ", l)] if m]
        self.assertSameItems(self.lists["keywords"], listed, "the sample data file's header")

    def test_exit_statuses_in_the_manual(self):
        self.assertSameItems(self.lists["statuses"], term_names(manual_section("EXIT STATUS")),
                             "the manual's EXIT STATUS")

    def test_each_message_in_the_manual_under_the_status_it_ends_the_run_with(self):
        # The statuses' items, then (after .PP) what the run goes on after: status 0; and the
        # wait notices, which DIAGNOSTICS gives.
        items, going_on = manual_section("EXIT STATUS").split("\n.PP\n", 1)
        listed = {}
        for item in items.split(".TP\n")[1:]:
            status, *lines = item.splitlines()
            listed.update({text: status.split()[1] for text in messages(lines)})
        listed.update({text: "0" for text in messages(going_on.splitlines())})
        listed.update({text: "0" for text in messages(manual_section("DIAGNOSTICS").splitlines())
                       if text.startswith("Waiting for")})
        declared = {re.sub(r"\{(\w+)\}", r"\1", text): status
                    for status, _, text in (line.split("\t", 2) for line in self.lists["messages"])}
        self.assertSameItems(sorted("%s (status %s)" % item for item in declared.items()),
                             sorted("%s (status %s)" % item for item in listed.items()),
                             "the manual's EXIT STATUS")

    def test_reasons_in_the_manual(self):
        """The reasons of the program's own, as the first list of DIAGNOSTICS gives them."""
        section = manual_section("DIAGNOSTICS")
        listed = section.split(".nf\n", 1)[1].split("\n.fi\n", 1)[0].splitlines()
        self.assertSameItems([line.split("\t", 1)[1] for line in self.lists["reasons"]], listed,
                             "the manual's DIAGNOSTICS")

    def test_editing_keys_in_the_manual(self):
        self.assertSameItems(self.lists["keys"], term_names(manual_section("EDITING KEYS")),
                             "the manual's EDITING KEYS")

    def test_cost_file_columns_and_header_in_the_manual(self):
        section = manual_section("COST FILE FORMAT")
        counted = re.match(r"(\d+) header lines", section)
        self.assertEqual(counted and counted.group(1), self.lists["header"][0],
                         "the manual's COST FILE FORMAT: how many header lines")
        widths = re.findall(r"^\.TP\n\.B .*\n(\d+) characters:", section, re.M)
        listed = ["%s %s" % (w, n) for w, n in zip(widths, term_names(section))]
        self.assertSameItems(self.lists["columns"], listed, "the manual's COST FILE FORMAT")

    def test_scratch_files_name_in_the_manual(self):
        """Where FILES says what a new file is written under until it is complete."""
        scratch = self.lists["scratch"][0]
        name, suffix = scratch[:4], scratch[4:]
        self.assertIn(".RI ( %s %s," % (name, suffix), manual_section("FILES"),
                      "the manual's FILES: the scratch file's name %s" % scratch)

    def test_code_page_437_as_python_knows_it(self):
        """The characters the Windows console's keys type into a field, as bytes 128 to 255."""
        self.assertEqual([chr(int(c, 16)) for c in self.lists["cp437"]],
                         list(bytes(range(128, 256)).decode("cp437")))

    def test_dialogue_in_the_manual(self):
        """Each question an item, in the order asked, headed by its prompt, with its field's
        length and its default."""
        questions = [line.split("\t") for line in self.lists["dialogue"]]
        items = dialogue_items(manual_section("DIALOGUE"))
        self.assertSameItems([q[7].rstrip().replace("{NAME}", "NAME") for q in questions],
                             [name for name, _ in items], "the manual's DIALOGUE")
        amiss = []
        for (name, kind, length, _, default, suffix, _, _), (prompt, body) in zip(questions, items):
            text = " ".join(body)
            if length != "0" and "p to %s characters" % length not in text:
                amiss.append("%s  not said to be up to %s characters" % (prompt, length))
            bold = [l.split(" ", 1)[1].split(" ")[0] for l in body if l.startswith((".B ", ".BR "))]
            if default and default not in bold:
                amiss.append("%s  its default %s not shown in bold" % (prompt, default))
            if suffix and "name made from the town" not in text:
                amiss.append("%s  its name made from the town not said" % prompt)
            if kind == "text" and not default and "empty by default" not in text:
                amiss.append("%s  not said to be empty by default" % prompt)
        if amiss:
            self.fail("\n".join(amiss))


if __name__ == "__main__":
    main()
