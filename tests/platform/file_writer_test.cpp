#include "platform/file_writer.hpp"
#include "platform/process.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace costgen {
namespace {

class FileWriter : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        dir = test::make_scratch_folder();
        std::ofstream(dir + "/OLD.CST") << "old";
    }
    void TearDown() override { EXPECT_EQ(test::remove_folder(dir), 0); }

    std::vector<std::string> files() const { return test::folder_names(dir); }
};

TEST_F(FileWriter, AWriterLeftUncommittedRollsBack) {
    {
        file_writer out;
        ASSERT_EQ(hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace), refusal::none);
        write_line(out, "new");
        EXPECT_EQ(files().size(), 2u) << "the scratch file beside the old one";
    }
    EXPECT_EQ(files(), std::vector<std::string>{"OLD.CST"});
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "old");
}

TEST_F(FileWriter, ASecondHoldLetsTheFirstScratchFileGo) {
    file_writer out;
    ASSERT_EQ(hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace), refusal::none);
    ASSERT_EQ(hold_file(out, (dir + "/NEW.DAT").c_str(), hold_mode::create), refusal::none);
    write_line(out, "new");
    ASSERT_EQ(commit_file(out), commit_result::written);
    std::vector<std::string> names = files();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NEW.DAT", "OLD.CST"}));
    EXPECT_EQ(test::read_bytes(dir + "/NEW.DAT"), "new\r\n");
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "old");
}

TEST_F(FileWriter, AFileOverTheLimitIsRefusedBeforeAnythingIsWritten) {
    file_writer out;
    ASSERT_EQ(hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace), refusal::none);
    write_text(out, std::string(file_size_max - 1, 'x'));
    write_line(out, "");
    EXPECT_EQ(commit_file(out), commit_result::too_large);
    EXPECT_EQ(files(), std::vector<std::string>{"OLD.CST"});
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "old");

    ASSERT_EQ(hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace), refusal::none);
    write_text(out, std::string(file_size_max, 'x'));
    EXPECT_EQ(commit_file(out), commit_result::written) << "exactly the limit fits";
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST").size(), file_size_max);
}

// Other systems and file systems, played on this one: this system's operations, with those a
// test puts in their place. The writer's rules are the same code on every system, so each
// behaviour a system documents is tried on the one writer here.
class PlayedSystem : public FileWriter {
  protected:
    file_ops ops = system_file_ops();
    static inline std::vector<std::string> calls; // what the traced operations were asked

    void SetUp() override {
        FileWriter::SetUp();
        calls.clear();
        use_file_ops(&ops);
    }
    void TearDown() override {
        use_file_ops(nullptr);
        FileWriter::TearDown();
    }

    static cause as_system(fault kind, int error) { return {reason::system, kind, error}; }

    // The operations that tell the writer's order, traced by name.
    void trace() {
        ops.take_turn = [](const char* path, int held, bool wait, file_turn& turn) {
            calls.push_back("take_turn");
            return system_file_ops().take_turn(path, held, wait, turn);
        };
        ops.give_turn = [](file_turn turn) {
            calls.push_back("give_turn");
            system_file_ops().give_turn(turn);
        };
        ops.create_new = [](path_text& path, int& fd) {
            calls.push_back("create_new");
            return system_file_ops().create_new(path, fd);
        };
        ops.write_at = [](int fd, std::string_view bytes, long long at, std::size_t& written) {
            calls.push_back("write_at");
            return system_file_ops().write_at(fd, bytes, at, written);
        };
        ops.sync = [](int fd) {
            calls.push_back("sync");
            return system_file_ops().sync(fd);
        };
        ops.move = [](const char* from, const char* to, bool replace) {
            calls.push_back(replace ? "move over" : "move if free");
            return system_file_ops().move(from, to, replace);
        };
        ops.sync_folder = [](const char* file) {
            calls.push_back("sync_folder");
            system_file_ops().sync_folder(file);
        };
    }

    // A folder that takes no new file: the in-place route.
    void no_new_files() {
        ops.create_new = [](path_text&, int&) { return as_system(fault::denied, EACCES); };
    }

    commit_result write_file(const std::string& name, hold_mode mode, const std::string& text,
                             file_writer& out) {
        EXPECT_EQ(hold_file(out, (dir + "/" + name).c_str(), mode), refusal::none)
            << name << ": " << out.why.error;
        write_text(out, text);
        return commit_file(out);
    }
};

TEST_F(PlayedSystem, EverySystemWritesInItsTurnSyncsThenMovesAndSyncsTheFolder) {
    trace();
    file_writer out;
    ASSERT_EQ(write_file("OLD.CST", hold_mode::replace, "new", out), commit_result::written);
    EXPECT_EQ(calls, (std::vector<std::string>{"create_new", "take_turn", "write_at", "sync",
                                               "move over", "sync_folder", "give_turn"}));
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "new");
    // A new file takes no turn: its move refuses to replace anything.
    calls.clear();
    file_writer created;
    ASSERT_EQ(write_file("NEW.DAT", hold_mode::create, "data", created), commit_result::written);
    EXPECT_EQ(calls, (std::vector<std::string>{"create_new", "write_at", "sync", "move if free",
                                               "sync_folder"}));
}

// FAT (the sticks and cards DOS machines share): no permission bits to set, no links, no move
// that refuses to replace. New files are still written; the name is looked at before the move.
TEST_F(PlayedSystem, FatTakesNewFilesWithoutModesLinksOrAMoveThatRefuses) {
    ops.set_mode = [](int, unsigned) { return as_system(fault::unsupported, ENOSYS); };
    ops.link = [](const char*, const char*) { return as_system(fault::unsupported, EPERM); };
    ops.move = [](const char* from, const char* to, bool replace) {
        return replace ? system_file_ops().move(from, to, true)
                       : as_system(fault::unsupported, EINVAL);
    };
    file_writer local, cost, old;
    EXPECT_EQ(write_file("BONN.DAT", hold_mode::create, "local", local), commit_result::written);
    EXPECT_EQ(write_file("BONN.CST", hold_mode::replace, "cost", cost), commit_result::written);
    EXPECT_EQ(write_file("OLD.CST", hold_mode::replace, "new", old), commit_result::written);
    EXPECT_EQ(test::read_bytes(dir + "/BONN.DAT"), "local");
    EXPECT_EQ(test::read_bytes(dir + "/BONN.CST"), "cost");
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "new");
    EXPECT_EQ(files().size(), 3u) << "no scratch file left";
    // What can be told is still refused: a name that is taken when its file is to be created.
    file_writer again;
    EXPECT_EQ(hold_file(again, (dir + "/BONN.DAT").c_str(), hold_mode::create),
              refusal::cannot_open);
    EXPECT_EQ(again.why.kind, fault::exists);
}

// The BSDs reserve by growing the file (posix_fallocate), and some file systems cannot
// reserve at all (ZFS says EINVAL). A reservation runs with the terminating signals held back,
// since it may grow the file; one that fails has the file cut back to its old size.
TEST_F(PlayedSystem, AReservationThatGrowsTheFileIsGuardedAndCutBackOnFailure) {
    no_new_files();
    static bool guarded;
    static int answer;
    ops.reserve = [](int fd, long long size, bool& grown) {
        sigset_t blocked;
        sigprocmask(SIG_BLOCK, nullptr, &blocked);
        guarded = sigismember(&blocked, SIGTERM) == 1;
        grown = ftruncate(fd, size) == 0;
        return answer == 0
                   ? cause{}
                   : as_system(answer == EINVAL ? fault::unsupported : fault::other, answer);
    };
    struct {
        int error;
        commit_result result;
        const char* contents;
    } cases[] = {
        {ENOSPC, commit_result::kept, "old"},
        {EINVAL, commit_result::written, "longer and new"},
        {0, commit_result::written, "longer and new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::ofstream(dir + "/OLD.CST") << "old";
        answer = c.error;
        // In a run's own process, whose terminating signals a guard holds back.
        int status = test::in_child([&] {
            start_process();
            guarded = false;
            file_writer out;
            (void)hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace);
            write_text(out, "longer and new");
            bool as_expected = out.route == write_route::overwrite && commit_file(out) == c.result;
            std::_Exit(as_expected && guarded ? 0 : 1);
        });
        EXPECT_TRUE(test::exited_with(status, 0)) << "the route, the result and the guard";
        EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), c.contents);
    }
}

// A file system without locks (an NFS mount without its lock service): a move is whole by
// itself and goes ahead without a turn; two runs writing in place at once could leave a mix,
// so that is refused.
TEST_F(PlayedSystem, WithoutLocksAMoveGoesAheadAndAnInPlaceWriteIsRefused) {
    ops.take_turn = [](const char*, int, bool, file_turn&) {
        return as_system(fault::no_locks, ENOLCK);
    };
    file_writer out;
    EXPECT_EQ(write_file("OLD.CST", hold_mode::replace, "new", out), commit_result::written);
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "new");
    no_new_files();
    file_writer in_place;
    EXPECT_EQ(write_file("OLD.CST", hold_mode::replace, "newer", in_place), commit_result::kept);
    EXPECT_EQ(in_place.why.kind, fault::no_locks);
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "new");
}

// Windows: a file that another program holds open without letting it be deleted cannot be
// replaced (its sharing refuses), and is refused as a fresh run refuses it; a turn that
// another run has is waited for, said once.
TEST_F(PlayedSystem, ASharingRefusalIsAnOpeningErrorAndABusyTurnIsWaitedFor) {
    ops.may_write = [](const char*) { return as_system(fault::denied, 32); };
    file_writer refused;
    EXPECT_EQ(hold_file(refused, (dir + "/OLD.CST").c_str(), hold_mode::replace),
              refusal::cannot_open);
    EXPECT_EQ(refused.why.error, 32);
    EXPECT_EQ(files(), std::vector<std::string>{"OLD.CST"});

    ops.may_write = system_file_ops().may_write;
    static int tries;
    tries = 0;
    ops.take_turn = [](const char* path, int held, bool wait, file_turn& turn) {
        ++tries;
        if (!wait) return as_system(fault::busy, EWOULDBLOCK);
        return system_file_ops().take_turn(path, held, wait, turn);
    };
    static int said;
    said = 0;
    file_writer out;
    out.waiting = [](wait_for what, std::string_view) { said += what == wait_for::turn; };
    EXPECT_EQ(write_file("OLD.CST", hold_mode::replace, "new", out), commit_result::written);
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(said, 1);
}

// What the name holds when the turn comes decides: a file that appeared where nothing was is
// replaced (a start-over, in the same turn), a move that fails for another reason says that
// reason, never that something appeared.
TEST_F(PlayedSystem, AFileThatAppearsIsReplacedAndAFailedMoveSaysWhy) {
    trace();
    static std::string appearing;
    appearing = dir + "/NEW.CST";
    ops.take_turn = [](const char* path, int held, bool wait, file_turn& turn) {
        calls.push_back("take_turn");
        std::ofstream(appearing) << "another program's";
        return system_file_ops().take_turn(path, held, wait, turn);
    };
    file_writer out;
    EXPECT_EQ(write_file("NEW.CST", hold_mode::replace, "new", out), commit_result::written);
    EXPECT_EQ(test::read_bytes(appearing), "new");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "take_turn"), 1) << "the turn is kept";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "create_new"), 2) << "held afresh";

    ops.move = [](const char*, const char*, bool) { return as_system(fault::other, EIO); };
    file_writer failing;
    EXPECT_EQ(write_file("OLD.CST", hold_mode::replace, "new", failing), commit_result::failed);
    EXPECT_EQ(failing.why.error, EIO);
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "old");
    EXPECT_EQ(files().size(), 2u) << "no scratch file left";
}

// A name that comes to stand for a protected file (a data file) by the time the turn comes is
// refused, as a fresh run would refuse it, and nothing is written.
TEST_F(PlayedSystem, ANameThatComesToStandForAProtectedFileIsRefusedInTheTurn) {
    std::ofstream(dir + "/DATA.DAT") << "data";
    static std::string cost, data;
    cost = dir + "/OLD.CST";
    data = dir + "/DATA.DAT";
    ops.take_turn = [](const char* path, int held, bool wait, file_turn& turn) {
        std::remove(cost.c_str());
        (void)!link(data.c_str(), cost.c_str());
        return system_file_ops().take_turn(path, held, wait, turn);
    };
    file_writer out;
    protect_file(out, 0, data.c_str(), reason::local_data_file);
    EXPECT_EQ(write_file("OLD.CST", hold_mode::replace, "new", out), commit_result::refused);
    EXPECT_EQ(out.refused, refusal::protected_file);
    EXPECT_EQ(out.why.why, reason::local_data_file);
    EXPECT_EQ(test::read_bytes(data), "data");
}

} // namespace
} // namespace costgen
