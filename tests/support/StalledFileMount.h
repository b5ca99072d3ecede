#pragma once
// A folder holding a regular file whose reads never return, as /proc/kmsg or a file on a
// hung network share behaves, and a FIFO without a writer: a FUSE file system served by
// this process, in a mount namespace of the calling thread's own (and so of the processes
// it starts), so nothing shows outside the test. Every read of the file is counted and held
// unanswered until the mount goes, when it fails with EIO (or, when asked, answered at once).
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

class TStalledFileMount {
public:
    // answerReads: reads are answered at once (with zeros) and only counted.
    explicit TStalledFileMount(bool answerReads = false)
        : FAnswerReads(answerReads)
    {
    }

    static constexpr const char* kFileName = "kmsg";
    static constexpr const char* kFifoName = "pipe";

    ~TStalledFileMount()
    {
        if (!FSession)
            return;
        {
            const std::lock_guard lock(FMutex);
            for (fuse_req_t request : FHeld)
                fuse_reply_err(request, EIO);
            FHeld.clear();
        }
        fuse_session_exit(FSession);
        fuse_session_unmount(FSession);
        if (FLoop.joinable())
            FLoop.join();
        fuse_session_destroy(FSession);
    }

    // Mounts the file system on folder (an empty folder); why tells what failed.
    bool Mount(const std::string& folder, std::string& why)
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return false;
        }
        static const fuse_lowlevel_ops ops = MakeOps();
        char program[] = "stalled";
        char option[] = "-oallow_other";
        char* argv[] = {program, option, nullptr};
        fuse_args args = FUSE_ARGS_INIT(2, argv);
        FSession = fuse_session_new(&args, &ops, sizeof ops, this);
        fuse_opt_free_args(&args);
        if (!FSession) {
            why = "fuse_session_new failed";
            return false;
        }
        if (fuse_session_mount(FSession, folder.c_str()) != 0) {
            fuse_session_destroy(FSession);
            FSession = nullptr;
            why = "cannot mount a FUSE file system on " + folder + " (no /dev/fuse, or not root?)";
            return false;
        }
        FLoop = std::thread([this] { fuse_session_loop(FSession); });
        return true;
    }

    // How many times the folder was listed, and how many reads of the file came.
    int Listings() const { return FListings.load(); }
    int Reads() const { return FReads.load(); }

private:
    static constexpr fuse_ino_t kFileInode = 2;
    static constexpr fuse_ino_t kFifoInode = 3;
    static constexpr off_t kFileSize = 4096;

    static TStalledFileMount& Self(fuse_req_t request)
    {
        return *static_cast<TStalledFileMount*>(fuse_req_userdata(request));
    }

    static struct stat Attributes(fuse_ino_t inode)
    {
        struct stat st {};
        st.st_ino = inode;
        if (inode == FUSE_ROOT_ID) {
            st.st_mode = S_IFDIR | 0755;
            st.st_nlink = 2;
        } else if (inode == kFifoInode) {
            st.st_mode = S_IFIFO | 0644;
            st.st_nlink = 1;
        } else {
            st.st_mode = S_IFREG | 0644;
            st.st_nlink = 1;
            st.st_size = kFileSize;
        }
        return st;
    }

    static fuse_lowlevel_ops MakeOps()
    {
        fuse_lowlevel_ops ops {};
        ops.lookup = [](fuse_req_t request, fuse_ino_t parent, const char* name) {
            const fuse_ino_t inode = parent != FUSE_ROOT_ID ? 0
                : std::strcmp(name, kFileName) == 0         ? kFileInode
                : std::strcmp(name, kFifoName) == 0         ? kFifoInode
                                                            : 0;
            if (inode == 0) {
                fuse_reply_err(request, ENOENT);
                return;
            }
            fuse_entry_param entry {};
            entry.ino = inode;
            entry.attr = Attributes(inode);
            fuse_reply_entry(request, &entry);
        };
        ops.getattr = [](fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
            const struct stat st = Attributes(inode);
            fuse_reply_attr(request, &st, 0);
        };
        ops.readdir = [](fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
            if (inode != FUSE_ROOT_ID) {
                fuse_reply_err(request, ENOTDIR);
                return;
            }
            if (offset == 0)
                ++Self(request).FListings;
            const std::pair<const char*, fuse_ino_t> entries[] = {
                {".", FUSE_ROOT_ID}, {"..", FUSE_ROOT_ID}, {kFileName, kFileInode}, {kFifoName, kFifoInode}};
            std::vector<char> buffer(size);
            size_t used = 0;
            for (off_t i = offset; i < off_t(std::size(entries)); ++i) {
                const struct stat st = Attributes(entries[i].second);
                const size_t length = fuse_add_direntry(request, buffer.data() + used, size - used, entries[i].first, &st, i + 1);
                if (length > size - used)
                    break;
                used += length;
            }
            fuse_reply_buf(request, buffer.data(), used);
        };
        ops.open = [](fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
            info->direct_io = 1; // every read reaches the file system, none is served from a cache
            fuse_reply_open(request, info);
        };
        ops.read = [](fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info*) {
            TStalledFileMount& self = Self(request);
            ++self.FReads;
            if (self.FAnswerReads) {
                const std::vector<char> zeros(std::min<size_t>(size, offset < kFileSize ? kFileSize - offset : 0));
                fuse_reply_buf(request, zeros.data(), zeros.size());
                return;
            }
            const std::lock_guard lock(self.FMutex);
            self.FHeld.push_back(request);
        };
        return ops;
    }

    const bool FAnswerReads;
    fuse_session* FSession = nullptr;
    std::thread FLoop;
    std::atomic<int> FListings {0};
    std::atomic<int> FReads {0};
    std::mutex FMutex;
    std::vector<fuse_req_t> FHeld;
};
