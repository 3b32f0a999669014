"""The layers as the code keeps them: nothing above src/platform includes a system header (only
the C++ standard library's), so that a new system needs a new folder of the platform alone;
and no layer includes one above it."""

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
# <csignal> is the standard's, but what it names is the system's signals: the platform's alone.
SYSTEM_ONLY = {"csignal"}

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


def sources():
    for folder, _, files in os.walk(SRC):
        for name in files:
            if name.endswith((".cpp", ".hpp", ".in")):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, SRC), path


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


if __name__ == "__main__":
    main()
