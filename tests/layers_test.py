"""The layers as the code keeps them: nothing above src/platform includes a system header (only
the C++ standard library's, and of those not the ones that speak to the system), so that a new
system needs a new folder of the platform alone; no layer includes one above it; a system's
folder of the platform is included only from inside it; and the platform knows nothing of the
program's messages."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))
from stopping import TestCase, main  # noqa: E402

SOURCE = os.environ.get("COSTGEN_SOURCE", os.path.join(os.path.dirname(__file__), ".."))
SRC = os.path.join(SOURCE, "src")

# The C++ standard library's headers (C++20), the C ones among them by their <cxxx> names.
STANDARD = set("""algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat
charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
deque exception execution filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory
memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex
scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
stop_token streambuf string string_view syncstream system_error thread tuple type_traits typeindex
typeinfo unordered_map unordered_set utility valarray variant vector version""".split())
# <csignal> is the standard's, but what it names is the system's signals, <cerrno> its error
# numbers and <filesystem> its files: the platform's alone.
SYSTEM_ONLY = {"csignal", "cerrno", "filesystem"}
SYSTEMS = ("posix", "windows")

# Which folders each folder may include from: itself and those below it.
SHARED = {"text", "messages", "dialogue"}
BELOW = {
    "text": {"text"},
    "messages": {"text", "messages"},
    "dialogue": {"text", "messages", "dialogue"},
    "platform": SHARED | {"platform"},
    "console": SHARED | {"platform", "console"},
    "tariff": SHARED | {"platform", "tariff"},
    "localfile": SHARED | {"platform", "console", "localfile"},
    "costfile": SHARED | {"platform", "tariff", "costfile"},
    "driver": SHARED | {"platform", "console", "tariff", "localfile", "costfile", "driver"},
}


def sources(top=SRC):
    for folder, _, files in os.walk(top):
        for name in files:
            if name.endswith((".cpp", ".hpp", ".in")):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, top), path


def read(path):
    with open(path) as f:
        return f.read()


class Layers(TestCase):
    def test_nothing_above_the_platform_includes_a_system_header(self):
        amiss = []
        for name, path in sources():
            if name.startswith("platform" + os.sep):
                continue
            with open(path) as f:
                for header in re.findall(r"^#include <([^>]+)>", f.read(), re.M):
                    if header not in STANDARD or header in SYSTEM_ONLY:
                        amiss.append("%s includes <%s>" % (name, header))
        self.assertEqual(amiss, [], "only src/platform may speak to the system")

    def test_each_folder_includes_only_those_below_it(self):
        amiss = []
        for name, path in sources():
            folder = name.split(os.sep)[0]
            with open(path) as f:
                for header in re.findall(r'^#include "([^"/]+)/', f.read(), re.M):
                    if header not in BELOW.get(folder, {folder}):
                        amiss.append("%s includes from %s/" % (name, header))
        self.assertEqual(amiss, [])

    def test_a_systems_folder_is_included_only_from_inside_it(self):
        amiss = []
        for top in (SRC, os.path.join(SOURCE, "tests"), os.path.join(SOURCE, "bench")):
            for name, path in sources(top):
                inside = name.split(os.sep)[:2] if top == SRC else []
                for system in re.findall(r'^#include "platform/(%s)/' % "|".join(SYSTEMS),
                                         read(path), re.M):
                    if inside != ["platform", system]:
                        amiss.append("%s includes from platform/%s/" % (name, system))
        self.assertEqual(amiss, [], "each system's operations come through the platform's headers")

    def test_the_platform_says_no_message(self):
        amiss = []
        for name, path in sources():
            if not name.startswith("platform" + os.sep):
                continue
            text = read(path)
            if re.search(r'^#include "messages/messages\.hpp"', text, re.M):
                amiss.append("%s includes the message table" % name)
            for used in sorted(set(re.findall(r"\b(report|message)(?:\(|::)", text))):
                amiss.append("%s uses %s" % (name, used))
        self.assertEqual(amiss, [], "the platform gives causes; the stages above say them")


if __name__ == "__main__":
    main()
