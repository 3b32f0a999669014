// The writer's rules, one piece of code for every system: what is refused, the turn, the look
// again inside it, starting over or refusing as a fresh run would, reserving, writing, syncing,
// moving into place or writing in place, and rolling back. What each system does for a step is
// file_ops' business.
#include "platform/file_writer.hpp"

#include "platform/process.hpp"

#include <algorithm>
#include <span>

namespace costgen {

namespace {

const file_ops* replaced_ops = nullptr;

const file_ops& sys() { return file_system(); }

// Says that the writer waits, before the first wait of its kind: a commit that starts over and
// waits again has said it already.
void say_waiting_once(file_writer& out, wait_for what) {
    bool& said = out.said_waiting[static_cast<std::size_t>(what)];
    if (!said && out.waiting) out.waiting(what, out.name);
    said = true;
}

void give_turn_back(file_writer& out) {
    if (out.turn == 0) return;
    sys().give_turn(out.turn);
    out.turn = 0;
}

refusal refuse(file_writer& out, refusal how, cause why) {
    out.why = why;
    return how;
}

cause not_a_regular_file(file_kind kind) {
    switch (kind) {
    case file_kind::folder: return because(reason::is_folder);
    case file_kind::fifo: return because(reason::is_fifo);
    case file_kind::character_device: return because(reason::is_character_device);
    case file_kind::block_device: return because(reason::is_block_device);
    default: return because(reason::is_socket);
    }
}

// The file is one the writer must never write: `why` says which.
bool is_protected(file_writer& out, const file_look& found) {
    for (const protected_file& p : out.protected_files) {
        if (p.known && found.kind != file_kind::none && p.id == found.id) {
            out.why = because(p.why);
            return true;
        }
    }
    return false;
}

// The kernel's rule for links in sticky, world-writable folders, applied whatever the
// system's own setting, since the writer follows links itself: such a link is followed only
// when it belongs to the process's effective user or to the folder's owner.
bool may_follow(const char* link, const file_look& found) {
    file_look dir;
    if (failed(sys().look_folder(link, dir))) return false;
    bool shared = (dir.mode & sticky_bit) && dir.world_writable;
    return !shared || found.owner == sys().user() || found.owner == dir.owner;
}

// In a sticky folder (its names belong to their owners, as in /tmp) only the file's owner,
// the folder's owner and a privileged process may rename over a file.
bool may_replace(const char* file, const file_look& found) {
    file_look dir;
    if (failed(sys().look_folder(file, dir)) || !(dir.mode & sticky_bit)) return true;
    unsigned me = sys().user();
    return me == 0 || me == found.owner || me == dir.owner;
}

// The file a name stands for: a symbolic link is followed to its final target, which need
// not exist yet. Refused for a loop of links, a target too long to hold, a name that cannot
// be looked at, and a link that may not be followed (`target` names that link then). `found`
// is what the target is (nothing, where it does not exist).
refusal final_target(const char* path, path_text& target, cause& why, file_look& found) {
    target.assign(path);
    for (int hops = 0; hops < 40; ++hops) {
        if (cause looked = sys().look(target.c_str(), false, found); failed(looked)) {
            if (looked.kind == fault::not_found) return refusal::none;
            why = looked;
            return refusal::cannot_open;
        }
        if (found.kind != file_kind::link) return refusal::none;
        if (!may_follow(target.c_str(), found)) {
            why = because(reason::shared_link);
            return refusal::link_not_followed;
        }
        if (cause followed = sys().follow_link(target); failed(followed)) {
            if (followed.kind == fault::not_found) { // gone meanwhile: the name is the file
                found = {};
                return refusal::none;
            }
            why = followed;
            return refusal::cannot_open;
        }
    }
    why = sys().cause_of(fault::link_loop);
    return refusal::cannot_open;
}

// Creates a scratch file beside the final name (its name and the scratch suffix, the name cut
// short where the folder allows no longer one) with the permission bits `mode`, recorded so
// that a run that ends early removes it. A file system without permission bits (FAT) keeps
// its own.
cause open_beside(file_writer& out, unsigned mode) {
    std::string_view final_path = out.final_path.view();
    std::size_t name_max = std::max<std::size_t>(sys().name_max(out.final_path.c_str()), 1);
    std::size_t name_start = sys().name_start(final_path);
    std::size_t room =
        std::max<std::size_t>(name_max, scratch_suffix.size() + 1) - scratch_suffix.size();
    std::size_t kept = name_start + std::min(final_path.size() - name_start, room);
    if (kept + scratch_suffix.size() > path_text::capacity())
        return sys().cause_of(fault::too_long);
    path_text scratch;
    char made[path_text::capacity() + 1];
    scratch.assign(joined(made, {final_path.substr(0, kept), scratch_suffix}));
    {
        signal_guard guard; // created and recorded in one step, or not at all
        if (cause created = sys().create_new(scratch, out.fd); failed(created)) return created;
        set_scratch_file(scratch);
    }
    out.scratch_path = scratch;
    cause moded = sys().set_mode(out.fd, mode);
    if (failed(moded) && moded.kind != fault::unsupported && moded.kind != fault::denied) {
        out.unready = true;
        out.why = moded;
    }
    return {};
}

// Opens an existing file to be written straight into (and read, in place, for its old
// contents). A FIFO without a reader yet is left to the commit (`awaits_reader`) unless
// `wait`, and then waited for after saying so (a stop meanwhile is the kernel's, a terminating
// signal ends the run); a device or a regular file is opened without waiting, and one that
// cannot be opened now (a terminal without its session, a device without its hardware) is
// refused.
refusal open_in_place(file_writer& out, write_route route, bool fifo, bool wait = false) {
    const char* path = out.final_path.c_str();
    bool read = route == write_route::overwrite;
    out.route = route;
    for (;;) {
        cause opened = sys().open_existing(path, read, out.fd);
        if (!failed(opened)) break;
        if (opened.kind != fault::no_reader || !fifo) {
            // A file that may be written but not read: its old contents could not be kept.
            if (read && opened.kind == fault::denied && !failed(sys().may_write(path)))
                return refuse(out, refusal::cannot_open, because(reason::old_file_unreadable));
            return refuse(out, refusal::cannot_open, opened);
        }
        out.awaits_reader = !wait;
        if (!wait) return refusal::none;
        say_waiting_once(out, wait_for::reader);
        sys().pause();
    }
    out.awaits_reader = false;
    return refusal::none;
}

refusal hold_replacement(file_writer& out) {
    out.replaces_a_file = false;
    const char* path = out.name.c_str();
    if (path[0] == '\0') return refuse(out, refusal::cannot_open, sys().cause_of(fault::not_found));
    file_look found;
    if (refusal r = final_target(path, out.final_path, out.why, found); r != refusal::none)
        return r;
    const char* final_path = out.final_path.c_str();
    cause looked = sys().look(final_path, true, found);
    if (failed(looked) && looked.kind != fault::not_found) // not known to be absent
        return refuse(out, refusal::cannot_open, looked);
    bool exists = found.kind != file_kind::none;
    if (exists && is_protected(out, found)) return refusal::protected_file;
    if (found.kind == file_kind::fifo || found.kind == file_kind::character_device)
        return open_in_place(out, write_route::stream, found.kind == file_kind::fifo);
    if (exists && found.kind != file_kind::regular)
        return refuse(out, refusal::cannot_open, not_a_regular_file(found.kind));
    cause not_writable = exists ? sys().may_write(final_path) : cause{};
    bool writable = exists && !failed(not_writable);
    // A file that a rename may not replace is still written in place where it may be written.
    if (exists && !may_replace(final_path, found))
        return writable ? open_in_place(out, write_route::overwrite, false)
                        : refuse(out, refusal::cannot_replace, because(reason::another_users_file));
    if (exists && !writable) return refuse(out, refusal::cannot_open, not_writable);
    // The old file's permissions, but never its setuid, setgid or sticky bit.
    cause made = open_beside(out, exists ? found.mode & 0777 : sys().new_file_mode());
    if (!failed(made)) {
        out.route = write_route::replace;
        out.replaces_a_file = exists;
        out.old_file = found;
        // Only root may give the file any owner; otherwise it stays the process's.
        if (exists) (void)sys().set_owner(out.fd, found.owner, found.group);
        return refusal::none;
    }
    // A folder that takes no new file still holds a file that may be written.
    if (exists && made.kind == fault::denied)
        return open_in_place(out, write_route::overwrite, false);
    return refuse(out, refusal::cannot_open, made);
}

bool has_scratch_file(const file_writer& out) {
    return out.route == write_route::create || out.route == write_route::replace;
}

// Takes the turn of the runs writing the file, unless the commit holds it for that name
// already, saying first that it waits when another run has it. A run that waits here can be
// stopped, and ended by a signal, as anywhere. No turn where the file system has no locks:
// the cause says so.
cause take_turn(file_writer& out, int held) {
    if (out.turn != 0 && out.turn_path.view() == out.final_path.view()) return {};
    give_turn_back(out);
    cause taken = sys().take_turn(out.final_path.c_str(), held, false, out.turn);
    if (taken.kind == fault::busy) {
        say_waiting_once(out, wait_for::turn);
        taken = sys().take_turn(out.final_path.c_str(), held, true, out.turn);
    }
    if (failed(taken))
        out.turn = 0;
    else
        out.turn_path = out.final_path;
    return taken;
}

// The name stands for the regular file `was` now (through its links, which may have changed
// meanwhile too) by the final name the writer took, as it was: the same file, not changed
// since, with the same permissions and owner; or for nothing, where `was` is null.
bool name_holds(const file_writer& out, const file_look* was) {
    path_text target;
    cause why;
    file_look named;
    if (final_target(out.name.c_str(), target, why, named) != refusal::none ||
        target.view() != out.final_path.view())
        return false;
    if (!was) return named.kind == file_kind::none;
    return named.kind == file_kind::regular && named.id == was->id &&
           named.changed == was->changed && named.mode == was->mode && named.owner == was->owner &&
           named.group == was->group;
}

// What a commit comes to on one file; `moved`: the name holds another file by the time this
// run may write, and the run starts over on that one.
enum class attempt { done, moved };

// A start-over refused as hold_file refuses: nothing is written.
attempt refused_at_commit(file_writer& out, refusal how, commit_result& result) {
    roll_back(out);
    out.refused = how;
    result = commit_result::refused;
    return attempt::done;
}

// Reads the whole file into `into`: its size; -1 when it cannot be read (`why` says why), -2
// when it does not fit.
long long read_whole(int fd, std::span<char> into, cause& why) {
    std::size_t got = 0;
    for (;;) {
        std::size_t n = 0;
        why =
            sys().read_at(fd, into.data() + got, into.size() - got, static_cast<long long>(got), n);
        if (failed(why)) return -1;
        if (n == 0) return static_cast<long long>(got);
        got += n;
        if (got == into.size()) return -2; // more than a file may hold
    }
}

// The file's contents become `bytes`, from its start, synced. `changed` says whether the file
// may differ from what it held before (a byte was written, or its end moved).
cause put_whole(int fd, std::string_view bytes, bool& changed) {
    std::size_t written = 0;
    cause why = sys().write_at(fd, bytes, 0, written);
    changed = written > 0;
    if (failed(why)) return why;
    changed = true;
    why = sys().truncate(fd, static_cast<long long>(bytes.size()));
    return failed(why) ? why : sys().sync(fd);
}

// In place, the old contents are lost from the first byte written: so everything that can be
// foreseen comes first (the old contents at hand, the file size limit, the room on the disk),
// and every signal another process can send waits until the file is whole or as it was (a
// reservation may grow the file). A step that fails after all (a disk that fills up although
// room was reserved, as on a copy-on-write file system) has the old contents written back,
// unless no byte had changed yet.
commit_result overwrite_whole(file_writer& out, std::string_view bytes) {
    int fd = out.fd;
    std::array<char, file_size_max + 1> old;
    long long old_size = read_whole(fd, old, out.why);
    if (old_size == -2) out.why = because(reason::old_file_too_large);
    if (old_size < 0) return commit_result::kept;
    long long limit = sys().size_limit();
    if (limit >= 0 && bytes.size() > static_cast<unsigned long long>(limit)) {
        out.why = because(reason::over_size_limit);
        return commit_result::kept;
    }
    signal_guard guard;
    bool grown = false;
    cause reserved =
        bytes.empty() ? cause{} : sys().reserve(fd, static_cast<long long>(bytes.size()), grown);
    // Where nothing can be reserved the file is written as is, the write-back covering a disk
    // that fills up meanwhile.
    bool room = !failed(reserved) || reserved.kind == fault::unsupported;
    bool changed = false;
    if (room) {
        cause put = put_whole(fd, bytes, changed);
        if (!failed(put)) return commit_result::written;
        out.why = put;
    } else {
        out.why = reserved;
    }
    if (!changed && !grown) return commit_result::kept; // it failed before the first byte
    // Only the reservation grew it: its old size back.
    if (!changed)
        return !failed(sys().truncate(fd, old_size)) && !failed(sys().sync(fd))
                   ? commit_result::kept
                   : commit_result::damaged;
    std::string_view before(old.data(), static_cast<std::size_t>(old_size));
    if (!failed(put_whole(fd, before, changed))) return commit_result::kept;
    if (grown) (void)sys().truncate(fd, old_size); // its old length at least
    return commit_result::damaged;
}

// An in-place write: in its turn, once the file still has the name and is none the writer
// must not write. Without locks on the file system it is refused: two runs writing one file
// in place at once could leave a mix of both.
attempt commit_in_place(file_writer& out, commit_result& result) {
    file_look held;
    result = commit_result::kept;
    // The file as it is once the turn is this run's: another run may have written it meanwhile.
    if (out.unready) {
    } else if (cause taken = take_turn(out, out.fd); failed(taken)) {
        out.why = taken;
    } else if (cause looked = sys().look_open(out.fd, held); failed(looked)) {
        out.why = looked;
    } else if (held.links == 0 || !name_holds(out, &held)) {
        give_turn_back(out); // it may be on the file held, which goes now
        return attempt::moved;
    } else if (is_protected(out, held)) {
        give_turn_back(out);
        return refused_at_commit(out, refusal::protected_file, result);
    } else {
        result = overwrite_whole(out, std::string_view(out.bytes.data(), out.used));
    }
    give_turn_back(out); // before the file it may be on is closed; synced already
    sys().close(out.fd);
    out.fd = -1;
    return attempt::done;
}

// Gives the scratch file its final name unless something has that name. Where the file system
// has neither a move that refuses to replace nor links (FAT), the name is looked at first: the
// look and the move are two steps there.
cause move_if_free(const char* from, const char* to) {
    cause moved = sys().move(from, to, false);
    if (moved.kind != fault::unsupported) return moved;
    cause linked = sys().link(from, to);
    if (!failed(linked)) {
        (void)sys().remove(from); // the file has its name; a leftover scratch name is all
        return {};
    }
    if (linked.kind != fault::unsupported) return linked;
    file_look there;
    if (cause looked = sys().look(to, false, there);
        failed(looked) && looked.kind != fault::not_found)
        return looked;
    if (there.kind != file_kind::none) return sys().cause_of(fault::exists);
    return sys().move(from, to, true);
}

// A scratch file made whole and given its final name. A replacement does so in its turn: over
// the old file, which must still have the name, or where nothing had the name, while nothing
// has it yet (else the run starts over on what has it). A new file is named only where nothing
// has the name, by then either. A FIFO still without a reader is opened now, waiting.
attempt commit_by_rename(file_writer& out, commit_result& result) {
    if (out.awaits_reader && open_in_place(out, write_route::stream, true, true) != refusal::none)
        return refused_at_commit(out, refusal::cannot_open, result);
    if (out.route == write_route::replace) {
        // A file system without locks: the rename is whole by itself, runs just cannot take
        // turns there.
        if (cause taken = take_turn(out, -1); failed(taken) && taken.kind != fault::no_locks) {
            roll_back(out);
            out.why = taken;
            result = commit_result::failed;
            return attempt::done;
        }
        // The old file is not held open (Windows could not move over it then): a file made
        // meanwhile may have its number, but not its change time.
        if (!name_holds(out, out.replaces_a_file ? &out.old_file : nullptr))
            return attempt::moved; // in the turn still, for the file the name holds now
    }
    std::string_view bytes(out.bytes.data(), out.used);
    std::size_t written = 0;
    cause why = out.unready ? out.why : sys().write_at(out.fd, bytes, -1, written);
    if (!failed(why) && out.route != write_route::stream) why = sys().sync(out.fd);
    if (!failed(why) && has_scratch_file(out)) why = sys().keep(out.fd);
    sys().close(out.fd);
    out.fd = -1;
    bool appeared = false; // a file took the name that nothing had
    if (has_scratch_file(out)) {
        const char* from = out.scratch_path.c_str();
        const char* to = out.final_path.c_str();
        if (!failed(why))
            why = out.replaces_a_file ? sys().move(from, to, true) : move_if_free(from, to);
        appeared = out.route == write_route::replace && why.kind == fault::exists;
        if (!failed(why))
            sys().sync_folder(to);
        else
            (void)sys().remove(from);
        clear_scratch_file();
    }
    if (appeared) return attempt::moved;
    give_turn_back(out);
    out.why = why;
    result = failed(why) ? commit_result::failed : commit_result::written;
    return attempt::done;
}

// How many times a commit starts over on the file the name holds now, before it gives up: in
// its turn, only another program can change the name meanwhile.
constexpr int starts_most = 16;

} // namespace

const file_ops& file_system() { return replaced_ops ? *replaced_ops : system_file_ops(); }

void use_file_ops(const file_ops* ops) { replaced_ops = ops; }

file_writer::~file_writer() { roll_back(*this); }

refusal hold_file(file_writer& out, const char* path, hold_mode mode) {
    roll_back(out);
    out.unready = false;
    out.too_large = false;
    out.used = 0;
    out.why = {};
    out.refused = refusal::none;
    out.said_waiting[0] = out.said_waiting[1] = false;
    out.name.assign(path);
    if (out.name.size() != std::strlen(path))
        return refuse(out, refusal::cannot_open, sys().cause_of(fault::too_long));
    if (mode == hold_mode::replace) return hold_replacement(out);
    out.route = write_route::create;
    out.final_path.assign(path);
    if (path[0] == '\0') return refuse(out, refusal::cannot_open, sys().cause_of(fault::not_found));
    file_look found;
    if (!failed(sys().look(path, false, found)) && found.kind != file_kind::none)
        return refuse(out, refusal::cannot_open, sys().cause_of(fault::exists));
    if (cause made = open_beside(out, sys().new_file_mode()); failed(made))
        return refuse(out, refusal::cannot_open, made);
    return refusal::none;
}

void protect_file(file_writer& out, std::size_t slot, const char* path, reason why) {
    file_look found;
    protected_file& p = out.protected_files[slot];
    // A device has no identity of its own on every system: only what does is protected.
    p.known = !failed(sys().look(path, true, found)) && found.kind != file_kind::none &&
              found.id != file_identity{};
    p.id = found.id;
    p.why = why;
}

commit_result commit_file(file_writer& out) {
    if (out.fd < 0 && !out.awaits_reader) return commit_result::failed;
    if (out.too_large) {
        roll_back(out);
        out.why = because(reason::new_file_too_large);
        return commit_result::too_large;
    }
    for (int start = 0;; ++start) {
        commit_result result = commit_result::failed;
        attempt a = out.route == write_route::overwrite ? commit_in_place(out, result)
                                                        : commit_by_rename(out, result);
        if (a == attempt::done) return result;
        // The file was replaced meanwhile (by another program, or by the runs before this one
        // in the turn's queue): this run's file is the one the name holds now, taken afresh
        // (by the route it calls for), with the same bytes.
        roll_back(out);
        if (start + 1 == starts_most) {
            give_turn_back(out);
            out.why = because(reason::kept_being_replaced);
            return commit_result::failed;
        }
        if (refusal r = hold_replacement(out); r != refusal::none) {
            give_turn_back(out);
            out.refused = r;
            return commit_result::refused;
        }
    }
}

void roll_back(file_writer& out) {
    out.awaits_reader = false;
    if (out.fd < 0) return;
    sys().close(out.fd);
    out.fd = -1;
    if (has_scratch_file(out)) {
        (void)sys().remove(out.scratch_path.c_str());
        clear_scratch_file();
    }
}

} // namespace costgen
