#include "torvan/app_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <tuple>
#include <variant>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/child_process.h"
#include "torvan/download_folder.h"
#include "common/io_error.h"
#include "torvan/text_util.h"
#include "webshell/runtime.h"

namespace velto {
namespace {

constexpr std::string_view APPIMAGE_SUFFIX = ".AppImage";

// HOME as text: none when unset or not valid UTF-8.
std::optional<std::string> home_folder() {
  const char* v = std::getenv("HOME");
  if (v == nullptr) return std::nullopt;
  std::string s(v);
  if (repair_utf8(s) != s) return std::nullopt;
  return s;
}

// A download taken out of the slot, opened and size-checked; the job works on these very
// descriptors.
struct CheckedDownload {
  std::string path;
  std::string name;
  UniqueFd folder;
  UniqueFd file;
  std::uint64_t size = 0;  // as checked on `file`
  DownloadClaim claim;  // no begin cuts the file while the job works on it
};

// Copies the download into the folder under `name`: written beside it under a temporary name
// and renamed into place, so a failed copy leaves no half program and a running copy of the
// program is replaced rather than overwritten. Exactly `size` bytes are copied from the start;
// a file that has become shorter since its check fails as an incomplete download.
webshell::Expected<UniqueFd> copy_into(int src_fd, std::uint64_t size, int dest_folder,
                                       const std::string& name) {
  struct stat st {};
  if (::fstat(src_fd, &st) != 0) return webshell::Error{last_io_error()};
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      "." + name + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  UniqueFd out(::openat(dest_folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        st.st_mode & 07777));
  if (!out.valid()) return webshell::Error{last_io_error()};
  auto fail = [&](int err) {
    ::unlinkat(dest_folder, temp.c_str(), 0);
    return webshell::Error{format_io_error(err)};
  };
  off_t offset = 0;
  const auto end = static_cast<off_t>(size);
  while (offset < end) {
    const ssize_t n = ::sendfile(out.get(), src_fd, &offset, static_cast<size_t>(end - offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
  }
  if (offset != end) {
    ::unlinkat(dest_folder, temp.c_str(), 0);
    return webshell::Error{"incomplete download"};
  }
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return fail(errno);
  if (::renameat(dest_folder, temp.c_str(), dest_folder, name.c_str()) != 0) return fail(errno);
  return out;
}

CommandResult install_appimage(CheckedDownload& d) {
  const auto home = home_folder();
  if (!home) return CommandResult::fail("no home");
  const std::string folder = join_path(*home, "Applications");
  if (int e = make_dirs(folder, 0777); e != 0) return CommandResult::fail(format_io_error(e));
  if (d.name.empty() || d.name == "." || d.name == "..") return CommandResult::fail("bad name");
  UniqueFd dest_folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dest_folder.valid()) return CommandResult::fail(last_io_error());
  auto copied = copy_into(d.file.get(), d.size, dest_folder.get(), d.name);
  if (!copied) return CommandResult::fail(copied.error().message);
  remove_download_file_if_same(d.folder.get(), d.name, d.file.get());
  struct stat st {};
  if (::fstat(copied->get(), &st) != 0 || ::fchmod(copied->get(), 0755) != 0) {
    return CommandResult::fail(last_io_error());
  }
  const std::string dest = join_path(folder, d.name);
  return CommandResult::ok(InstallOutcome{0, repair_utf8(dest)}.to_json());
}

CommandResult install_package(CheckedDownload& d) {
  // The package tool runs as another user and opens the path itself; the folder is this
  // user's alone and the claim keeps begin off the name, so the file it finds is the one just
  // checked.
  Command spec = new_command("pkexec");
  spec.args = {"apt-get", "install", "-y", d.path};
  auto status = run_command_status(spec);
  if (!status) return CommandResult::fail(status.error().message);
  remove_download_file_if_same(d.folder.get(), d.name, d.file.get());
  return CommandResult::ok(InstallOutcome{status->code_or_signal(), std::nullopt}.to_json());
}

CommandResult install_by_kind(CheckedDownload& d, const std::string& kind) {
  const std::string lower_path = ascii_lower(repair_utf8(d.path));
  if (ends_with(lower_path, ".appimage") || ascii_iequals(kind, "appimage")) {
    return install_appimage(d);
  }
  if (ends_with(lower_path, ".deb")) return install_package(d);
  return CommandResult::fail("unknown package kind");
}

CommandResult torvan_install_job(CheckedDownload& d, const std::string& kind) {
  CommandResult r = install_by_kind(d, kind);
  // Done with the file: the name is free again before the answer goes out.
  d.claim.release();
  return r;
}

}  // namespace

nlohmann::json InstallOutcome::to_json() const {
  nlohmann::json j = nlohmann::json::object();
  j["exit"] = exit;
  if (path) j["path"] = *path;
  return j;
}

nlohmann::json InstalledApp::to_json() const {
  return nlohmann::json{{"key", key}, {"location", location}, {"name", name}, {"version", version}};
}

std::string installed_app_name(std::string_view file_name) {
  while (ends_with(file_name, APPIMAGE_SUFFIX)) file_name.remove_suffix(APPIMAGE_SUFFIX.size());
  return std::string(file_name);
}

std::string installed_app_version(std::string_view file_name) {
  std::size_t i = 0;
  while (i < file_name.size()) {
    std::size_t j = i;
    while (j < file_name.size() &&
           ((file_name[j] >= '0' && file_name[j] <= '9') || file_name[j] == '.')) {
      ++j;
    }
    const std::string_view piece = file_name.substr(i, j - i);
    if (!piece.empty() && piece.front() != '.' && piece.find('.') != std::string_view::npos) {
      const auto first = piece.find_first_not_of('.');
      const auto last = piece.find_last_not_of('.');
      return std::string(piece.substr(first, last - first + 1));
    }
    i = j + 1;
  }
  return std::string();
}

namespace {

// The runtime's text for a job that gave no result.
CommandResult job_failure(std::string_view job_name, webshell::JobEnd end) {
  return CommandResult::fail("job " + std::string(job_name) +
                             (end == webshell::JobEnd::not_run ? " was cancelled" : " failed"));
}

// Takes the download out of the slot and checks it: the answer when that fails, else the job
// that installs it.
std::variant<CommandResult, std::function<CommandResult()>> take_checked_download(
    TorvanSlot& slot, std::optional<std::string> kind) {
  std::optional<PendingDownload> taken;
  {
    std::lock_guard lock(slot.mutex);
    taken = std::exchange(slot.pending, std::nullopt);
  }
  if (!taken) return CommandResult::fail("no download in progress");

  auto d = std::make_shared<CheckedDownload>();
  d->path = taken->path;
  std::string folder;
  std::tie(folder, d->name) = split_path(taken->path);
  auto dir = open_download_folder(folder, /*create=*/false);
  if (!dir) return CommandResult::fail("incomplete download");
  d->folder = std::move(*dir);
  auto file = claim_download_file(d->folder.get(), d->name);
  struct stat st {};
  if (!file || ::fstat(file->file.get(), &st) != 0 || st.st_size == 0 ||
      static_cast<std::uint64_t>(st.st_size) != taken->received ||
      (taken->total != 0 && taken->total != taken->received)) {
    remove_download_file(d->folder.get(), d->name);
    return CommandResult::fail("incomplete download");
  }
  d->file = std::move(file->file);
  d->claim = std::move(file->claim);
  d->size = taken->received;
  return std::function<CommandResult()>(
      [d, kind = kind.value_or(std::string())] { return torvan_install_job(*d, kind); });
}

CommandResult list_installed() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& app : torvan_installed_job()) list.push_back(app.to_json());
  return CommandResult::ok(std::move(list));
}

}  // namespace

void run_blocking_job_then(std::string_view job_name, std::function<CommandResult()> job, Reply reply) {
  webshell::spawn_blocking_then(std::move(job), [name = std::string(job_name), reply = std::move(reply)](
                                                    webshell::JobOutcome<CommandResult> outcome) {
    if (auto* result = std::get_if<CommandResult>(&outcome)) return reply(std::move(*result));
    reply(job_failure(name, std::get<webshell::JobEnd>(outcome)));
  });
}

CommandResult run_on_blocking_pool(std::string_view job_name, std::function<CommandResult()> job) {
  auto future = webshell::spawn_blocking_job(std::move(job));
  try {
    return future.get();
  } catch (const std::future_error&) {
    return job_failure(job_name, webshell::JobEnd::not_run);
  } catch (...) {
    return job_failure(job_name, webshell::JobEnd::threw);
  }
}

CommandResult velto_torvan_install(TorvanSlot& slot, std::optional<std::string> kind,
                                   const JobRunner& run) {
  auto checked = take_checked_download(slot, std::move(kind));
  if (auto* answer = std::get_if<CommandResult>(&checked)) return std::move(*answer);
  return run("torvan_install_job", std::get<1>(std::move(checked)));
}

void velto_torvan_install(TorvanSlot& slot, std::optional<std::string> kind, Reply reply) {
  auto checked = take_checked_download(slot, std::move(kind));
  if (auto* answer = std::get_if<CommandResult>(&checked)) return reply(std::move(*answer));
  run_blocking_job_then("torvan_install_job", std::get<1>(std::move(checked)), std::move(reply));
}

std::vector<InstalledApp> torvan_installed_job() {
  std::vector<InstalledApp> apps;
  const auto home = home_folder();
  if (!home) return apps;
  const std::string folder = join_path(*home, "Applications");
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return apps;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) break;  // the end, or a read error: what was gathered stands
    const std::string_view raw(e->d_name);
    if (raw == "." || raw == "..") continue;
    const std::string name = repair_utf8(raw);
    if (!ends_with(ascii_lower(name), ".appimage")) continue;
    apps.push_back(InstalledApp{name, repair_utf8(join_path(folder, raw)), installed_app_name(name),
                                installed_app_version(name)});
  }
  return apps;
}

CommandResult velto_torvan_installed(const JobRunner& run) {
  return run("torvan_installed_job", list_installed);
}

void velto_torvan_installed(Reply reply) {
  run_blocking_job_then("torvan_installed_job", list_installed, std::move(reply));
}

CommandResult velto_torvan_launch(std::string_view path) {
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  if (lower.find("velto") == std::string::npos &&
      lower.find("\xD9\x88\xD9\x84\xD8\xAA\xD9\x88") == std::string::npos) {  // ولتو
    return CommandResult::fail("not a Velto program");
  }
  const std::string p(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return CommandResult::fail("not installed");
  if (auto started = spawn_command(new_command(p)); !started) {
    return CommandResult::fail(started.error().message);
  }
  return CommandResult::ok(nullptr);
}

}  // namespace velto
