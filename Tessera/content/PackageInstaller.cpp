/*
 * Builds a complete new tree beside the destination and then puts it in the destination's place,
 * as a coroutine on the main thread. Install checks its arguments and starts Installing, which
 * waits for its turn on the destination, checks the digest, clears leftovers, copies the original,
 * unpacks over the copy, merges in the destination's other files and swaps. Long steps work in
 * time slices and hand back a frame between them. Failures before the swap reach the script
 * handler through Report, and a guard object frees the destination and removes the staging folder
 * on each way out.
 */
#include "Tessera/content/PackageInstaller.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "Tessera/content/HTTPDownloader.h"
#include "Tessera/content/Unpacking.h"
#include "base/Digest.h"
#include "base/Text.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/io/Archive.h"

namespace fs = std::filesystem;

namespace Tessera {

using engine::Debug;
using engine::LogType;
using Clock = std::chrono::steady_clock;

namespace {

// Destinations with an install running; the next install into one waits for it.
std::set<std::string>& BusyDestinations() {
    // Has no lock: it relies on installs running on the main thread only.
    static std::set<std::string> busy;
    return busy;
}

// Lives in the coroutine's frame, so its destructor runs at each co_return and also when the frame
// is destroyed half way. `staging` stays empty until the folder has been made; until then only the
// key is released.
struct DestinationGuard {
    std::string key;
    fs::path staging;
    ~DestinationGuard() {
        BusyDestinations().erase(key);
        std::error_code ec;
        if (!staging.empty()) fs::remove_all(staging, ec);
    }
};

// Compares names only and does not look at the disk, so both paths should be resolved first.
// "/a/b/c" relative to "/a/b" is "c", which is inside; "/a/x" gives "../x", which is not. Equal
// paths give "." and count as inside.
bool Inside(const fs::path& inner, const fs::path& outer) {
    auto rel = inner.lexically_relative(outer);
    return !rel.empty() && *rel.begin() != "..";
}

class Md5Stream {
public:
    explicit Md5Stream(const std::string& path) : m_in(path, std::ios::binary) {
        if (!m_in) throw std::runtime_error(path + ": cannot read the package");
        m_buf.resize(1 << 20);
    }
    // Digests until `deadline`; true at the end of the file.
    bool Step(Clock::time_point deadline) {
        // The deadline is looked at after a chunk, so each call digests at least one chunk (1 MiB
        // or the file's tail) however short its budget. The last read fails the stream but still
        // leaves its byte count in gcount, so the tail is digested before the loop ends.
        while (m_in) {
            m_in.read(m_buf.data(), static_cast<std::streamsize>(m_buf.size()));
            m_md5.Update(std::string_view(m_buf.data(), static_cast<std::size_t>(m_in.gcount())));
            if (Clock::now() >= deadline && m_in) return false;
        }
        if (m_in.bad()) throw std::runtime_error("cannot read the package");
        return true;
    }
    // Gives the digest of the whole file only after Step has returned true.
    std::string Hex() { return m_md5.FinishHex(); }

private:
    std::ifstream m_in;
    base::Digest m_md5{base::DigestKind::Md5};
    std::vector<char> m_buf;
};

// Adds to `into` what `from` holds where `into` has nothing: folders walked, files hard-linked
// (copied where links cannot be made), links copied as links. Where the two disagree (a file
// where the other has a folder) `into` wins.
void MergeExisting(const fs::path& from, const fs::path& into) {
    for (const fs::directory_entry& e : fs::directory_iterator(from)) {
        const fs::path name = e.path().filename();
        if (name == PackageInstaller::kStagingName) continue;
        const fs::path to = into / name;
        // symlink_status does not follow links, so a dangling link in `into` still counts as
        // present, and a link to a folder is never walked into.
        const fs::file_status here = fs::symlink_status(to);
        const fs::file_status there = e.symlink_status();
        if (fs::exists(here)) {
            if (fs::is_directory(here) && fs::is_directory(there)) MergeExisting(e.path(), to);
            continue;
        }
        if (fs::is_directory(there)) {
            fs::create_directory(to);
            MergeExisting(e.path(), to);
        } else if (fs::is_symlink(there)) {
            fs::copy_symlink(e.path(), to);
        } else if (fs::is_regular_file(there)) {
            std::error_code ec;
            // The link shares the file's data, which therefore survives when the old tree is
            // deleted after the swap.
            fs::create_hard_link(e.path(), to, ec);
            if (ec) fs::copy_file(e.path(), to);
        }
    }
}

// The finished tree takes the destination's place: one exchange where the file system has it
// (the old tree is then at `staging`); else two renames (the old tree at OldPath), which
// RecoverDestination undoes when the process dies between them.
void Swap(const fs::path& staging, const fs::path& dest) {
    // The exchange needs both paths to exist, which is why Installing creates the destination even
    // for a first install.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dest.c_str(), RENAME_EXCHANGE) == 0)
        return;
    // Just these errors, which can mean that the exchange is not supported, lead on to the two
    // renames; any other one fails the install with the destination untouched.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw std::runtime_error(dest.string() + ": cannot install (" + std::strerror(errno) + ")");
    const fs::path old = PackageInstaller::OldPath(dest);
    std::error_code ec;
    // A folder cannot be renamed onto one that is not empty, so a leftover old tree has to go
    // first.
    fs::remove_all(old, ec);
    if (::rename(dest.c_str(), old.c_str()) != 0)
        throw std::runtime_error(dest.string() + ": cannot install (" + std::strerror(errno) + ")");
    if (::rename(staging.c_str(), dest.c_str()) != 0) {
        // Kept because the rename that puts the old tree back may overwrite errno.
        const int err = errno;
        ::rename(old.c_str(), dest.c_str());
        throw std::runtime_error(dest.string() + ": cannot install (" + std::strerror(err) + ")");
    }
}

}  // namespace

// "/data/pkg" gives "/data/.pkg.tessera-installing". A sibling normally shares the destination's
// file system, which both rename and hard links need. `dest` must not end in a slash, or its file
// name would be empty.
fs::path PackageInstaller::StagingPath(const fs::path& dest) {
    return dest.parent_path() / ("." + dest.filename().string() + ".tessera-installing");
}

fs::path PackageInstaller::OldPath(const fs::path& dest) {
    return dest.parent_path() / ("." + dest.filename().string() + ".tessera-old");
}

void PackageInstaller::RecoverDestination(const std::string& destination) {
    std::error_code ec;
    fs::path dest = fs::absolute(destination, ec).lexically_normal();
    // A trailing slash leaves the file name empty: "/data/pkg/" becomes "/data/pkg" here, so the
    // sibling names come out the same as in Installing.
    if (dest.filename().empty()) dest = dest.parent_path();
    const fs::path old = OldPath(dest);
    // Died between the two renames: the old tree goes back.
    if (!fs::exists(fs::symlink_status(dest, ec)) && fs::is_directory(old, ec))
        fs::rename(old, dest, ec);
    fs::remove_all(old, ec);
    fs::remove_all(StagingPath(dest), ec);
    fs::remove_all(dest / kStagingName, ec);  // left by an install of an earlier version
}

void PackageInstaller::Fault(const char* step) {
    if (faultHook) faultHook(step);
}

// Adds a new component on each call and leaves the shared slot alone, unlike CreateSingleton.
PackageInstaller* PackageInstaller::Create() {
    auto roots = engine::SceneManager::GetActiveScene().GetRootGameObjects();
    if (roots.empty()) throw std::runtime_error("PackageInstaller.Create: the scene has no object");
    return roots.front()->AddComponent<PackageInstaller>();
}

PackageInstaller* PackageInstaller::CreateSingleton() {
    if (PackageInstaller* p = InstanceSlot<PackageInstaller>::Get()) return p;
    if (engine::GameObject* root = HTTPDownloader::RootObject())
        InstanceSlot<PackageInstaller>::Set(root->AddComponent<PackageInstaller>());
    return InstanceSlot<PackageInstaller>::Get();
}

void PackageInstaller::OnDestroy() {
    InstanceSlot<PackageInstaller>::Release(this);
}

std::int64_t PackageInstaller::GetClock() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const std::int64_t unixMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
    constexpr std::int64_t kEpochFromYearOneMs = 62135596800000LL;
    // The constant is the 719,162 days from 0001-01-01 to 1970-01-01 in milliseconds. tm_gmtoff is
    // in seconds east of UTC with daylight saving included, so UTC+1 adds 3,600,000.
    return unixMs + static_cast<std::int64_t>(local.tm_gmtoff) * 1000 + kEpochFromYearOneMs;
}

// Throws to the caller only for an empty path or when the name cannot be derived or the task
// started; what goes wrong inside the install is reported to the handler.
void PackageInstaller::Install(const std::string& packageFilePath,
                               const std::string& destinationDirPath,
                               const std::optional<std::string>& originalDirPath,
                               const std::optional<std::string>& expectedMd5) {
    Debug::LogFormat(LogType::Log, "install patch destination path is {0}", {destinationDirPath});
    if (packageFilePath.empty() || destinationDirPath.empty())
        throw std::invalid_argument("Install: the package path and the destination are required");
    std::string dlcName = HTTPDownloader::DownloadPathToDlcName(packageFilePath);
    std::optional<std::string> original = originalDirPath;
    // An empty original means none. This also decides whether the package file is deleted at the
    // end.
    if (original && original->empty()) original.reset();
    StartCoroutine(
        Installing(packageFilePath, std::move(dlcName), destinationDirPath, original, expectedMd5));
}

// Without a handler a progress notice is dropped silently, while a final one is logged. A
// std::exception from the handler is logged and goes no further, so a failing script does not
// break off the install.
void PackageInstaller::Report(const InstallNotice& notice, bool progress) {
    if (!_scriptHandler) {
        if (!progress)
            Debug::LogError("DLC >> PackageInstaller: no handler to tell about " + notice.dlcName);
        return;
    }
    try {
        _scriptHandler(notice);
    } catch (const std::exception& e) {
        Debug::LogError(e.what());
    }
}

engine::Task PackageInstaller::Installing(std::string packageFilePath, std::string dlcName,
                                          std::string destination,
                                          std::optional<std::string> original,
                                          std::optional<std::string> expectedMd5) {
    std::error_code ec;
    // Links are resolved so that two spellings of one folder give the same key and wait for each
    // other.
    fs::path dest = fs::weakly_canonical(fs::absolute(destination), ec).lexically_normal();
    if (dest.filename().empty()) dest = dest.parent_path();
    const std::string key = dest.string();
    while (BusyDestinations().count(key)) co_await engine::NextFrame();
    // There is no suspension between the check that ends the wait and this insert, so of several
    // waiting installs only one gets in.
    BusyDestinations().insert(key);
    DestinationGuard guard{key, {}};
    auto fail = [&](const std::string& message) {
        InstallNotice n{InstallEvent::InstallFailure, dlcName, 0, message};
        Report(n, false);
    };
    // The extra millisecond pairs with the strict comparison in reportDue: at an interval of 200 a
    // slice may run 201 ms, so one that uses up its budget makes a report due. A negative interval
    // counts as 0 here.
    auto budget = [this] {
        return Clock::now() + std::chrono::milliseconds(std::max(installInterval, 0) + 1);
    };

    // Integrity first: nothing is unpacked from a package that is not the expected one.
    bool digestOk = true;
    std::string digestError;
    if (expectedMd5 && !expectedMd5->empty()) {
        std::optional<Md5Stream> md5;
        try {
            md5.emplace(packageFilePath);
        } catch (const std::exception& e) {
            digestOk = false;
            digestError = e.what();
        }
        // Skipped when the file could not be opened, so an empty `md5` is never used.
        while (digestOk) {
            bool done = false;
            try {
                done = md5->Step(budget());
            } catch (const std::exception& e) {
                digestOk = false;
                digestError = e.what();
                break;
            }
            if (done) break;
            co_await engine::NextFrame();
        }
        if (digestOk) {
            std::string got = md5->Hex();
            // Only the expected digest is lowered, so the comparison relies on Hex giving lower
            // case.
            if (got != base::AsciiLower(*expectedMd5)) {
                digestOk = false;
                digestError =
                    "package digest mismatch: expected " + base::AsciiLower(*expectedMd5) + ", got " + got;
            }
        }
    } else {
        Debug::LogWarning("DLC >> install without a digest check: " + packageFilePath);
    }
    if (!digestOk) {
        Debug::LogFormat(LogType::Error, "DLC >> unzip failed: dlc = {0}, exception = {1}",
                         {packageFilePath, digestError});
        fail(digestError);
        co_return;
    }

    // Counting, with every entry checked.
    std::int64_t total = 0, finished = 0;
    const fs::path staging = StagingPath(dest);
    fs::path from;
    std::unique_ptr<engine::ArchiveReader> reader;
    try {
        // Has to come after the key is taken, or it would delete the staging folder of a running
        // install. It also has to come before the destination is created, because an old tree is
        // put back only where no destination exists.
        RecoverDestination(dest.string());
        if (original) {
            from = fs::weakly_canonical(fs::absolute(*original)).lexically_normal();
            // The staging folder is a sibling of the destination, so with a destination below the
            // original it would lie inside the very tree being copied.
            if (dest == from || Inside(dest, from))
                throw std::runtime_error("the destination " + dest.string() +
                                         " lies inside the original folder " + from.string());
        }
        fs::create_directories(dest);
        reader = std::make_unique<engine::ArchiveReader>(packageFilePath, content::ContentLimits());
        for (const auto& e : reader->Entries()) {
            // Only the first path component is compared; the same name deeper in the package
            // passes.
            fs::path first = *fs::path(e.path).begin();
            if (first == kStagingName)
                throw engine::ArchiveError(engine::ArchiveError::Kind::Refused, packageFilePath,
                                           "entry \"" + e.path + "\" uses a reserved name");
            ++total;
        }
        // Recovery ignores its errors, but this call throws, so files of a dead install cannot end
        // up in the new tree.
        fs::remove_all(staging);
        fs::create_directories(staging);
        guard.staging = staging;
    } catch (const std::exception& e) {
        Debug::LogFormat(LogType::Error, "DLC >> unzip failed: dlc = {0}, exception = {1}",
                         {packageFilePath, e.what()});
        fail(e.what());
        co_return;
    }

    auto clock = Clock::now();
    auto reportDue = [&] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clock);
        return ms.count() > installInterval;
    };
    auto reportProgress = [&] {
        clock = Clock::now();
        // The percentage covers copied files and unpacked entries together: with 30 original files
        // and 10 entries, the end of the copy stands at 30 * 100 / 40 = 75. The max avoids a
        // division by zero for an empty package.
        int progress = static_cast<int>(finished * 100 / std::max<std::int64_t>(total, 1));
        Report({InstallEvent::InstallProgress, dlcName, progress, {}}, true);
    };

    // Copying the original folder (relative paths re-rooted on the staging folder).
    std::string error;
    if (original) {
        // Listed in full before the first copy, so that `total` is final when progress is first
        // reported. Only regular files are gathered, so empty folders of the original are not
        // carried over.
        std::vector<fs::path> files;
        try {
            for (auto it = fs::recursive_directory_iterator(from);
                 it != fs::recursive_directory_iterator(); ++it)
                if (it->is_regular_file()) files.push_back(it->path());
            total += static_cast<std::int64_t>(files.size());
        } catch (const std::exception& e) {
            error = e.what();
        }
        for (std::size_t i = 0; error.empty() && i < files.size(); ++i) {
            try {
                fs::path to = staging / files[i].lexically_relative(from);
                fs::create_directories(to.parent_path());
                // A real copy, not a hard link: the package is unpacked over these files, and a
                // shared file could be changed in the original too.
                fs::copy_file(files[i], to, fs::copy_options::overwrite_existing);
                ++finished;
            } catch (const std::exception& e) {
                error = e.what();
                break;
            }
            if (reportDue()) {
                reportProgress();
                co_await engine::NextFrame();
            }
        }
        if (!error.empty()) {
            fail(error);
            co_return;
        }
    }

    // Unpacking into the staging folder (over the original's copy).
    const std::int64_t copied = finished;
    engine::ArchiveExtractOptions options;
    options.intoExisting = true;
    options.syncFiles = false;  // nothing reads the staged tree before the swap
    options.onEntryBegin = [](const engine::ArchiveEntry& e) {
        Debug::Log("install entry name:" + e.path);
    };
    clock = Clock::now();
    for (;;) {
        bool done = false;
        try {
            engine::ArchiveBudget slice;
            slice.deadline = budget();
            done = reader->ExtractSome(staging.string(), slice, options);
            finished = copied + static_cast<std::int64_t>(reader->extractedEntries());
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The last slice leaves before any progress report; the success notice marks the end
        // instead.
        if (!error.empty() || done) break;
        if (reportDue()) reportProgress();
        co_await engine::NextFrame();
    }
    // Lets go of the package before the swap and before the file may be deleted.
    reader.reset();
    if (!error.empty()) {
        fail(error);
        co_return;
    }

    // Everything is written. The files of the destination that the package and the original
    // leave alone join the new tree (hard links: no copies, no space), and the two trees trade
    // places in one step, so the destination is wholly old or wholly new whatever happens.
    try {
        Fault("staged");
        // The merge and the swap run without a suspension between them, so no other main-thread
        // task can change the destination after it was merged. `staging` is the side that wins, so
        // files from the package and the original replace those of the same name.
        if (fs::exists(dest)) MergeExisting(dest, staging);
        Fault("merged");
        Swap(staging, dest);
    } catch (const std::exception& e) {
        fail(e.what());
        co_return;
    }
    // The new tree is already in place, so an exception here is only logged and the install still
    // counts as a success.
    try {
        Fault("swapped");
    } catch (const std::exception& e) {
        Debug::LogWarning("DLC >> PackageInstaller: " + std::string(e.what()));
    }
    // After an exchange the old tree is at `staging`, after two renames at OldPath; both are
    // cleared, and errors are ignored because the install is done.
    fs::remove_all(staging, ec);  // the old tree
    fs::remove_all(OldPath(dest), ec);
    Report({InstallEvent::InstallSuccess, dlcName, 0, {}}, false);
    // With an original folder given, the package file is kept.
    if (!original) fs::remove(packageFilePath, ec);
}

}  // namespace Tessera
