/*
 * Makes an empty FAT, exFAT or NTFS file system on an image file in a fresh directory, mounts it
 * through FUSE and takes it all away again. The constructor checks the machine, sizes the file,
 * formats it and mounts it; unmount() and mount() can then take turns until the destructor runs. A
 * FAT or NTFS driver is a child process kept in helper_, while exFAT's runs in the background on a
 * loop device kept in loop_, and taking the mount down depends on which of the two is set. Whether
 * a mount is there or gone is read from /proc/self/mountinfo. StuckDriverGuard calls abort() from
 * a thread of its own once its time is up.
 */
#include "tests/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/program_runner.h"
#include "tests/timed_command.h"

namespace pwb::testing {

namespace {

// Making a file system on a small image and mounting it take milliseconds;
// these bound a tool that hangs.
constexpr double formatSeconds = 60;
// Bounds each mount, unmount and losetup command, and also the polling loops: at 5 ms a turn, 20 *
// 200 = 4000 turns make about 20 seconds.
constexpr double mountSeconds = 20;

struct Tool {
  const char* program;
  const char* package;
};

// The programs each format needs, and the Debian package of each.
std::vector<Tool> toolsOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::fat12:
    case ImageFormat::fat16:
    case ImageFormat::fat32:
      return {{"mkfs.fat", "dosfstools"}, {"fusefat", "fusefat"}};
    case ImageFormat::exfat:
      return {{"mkfs.exfat", "exfatprogs"},
              {"mount.exfat-fuse", "exfat-fuse"},
              {"losetup", "mount"}};
    case ImageFormat::ntfs:
      return {{"mkntfs", "ntfs-3g"}, {"ntfs-3g", "ntfs-3g"}};
  }
  // Reached only by a value outside the enumerators; with no tools listed, none is reported
  // missing.
  return {};
}

}  // namespace

std::string mountRoot() {
  for (const char* name : {"PWB_IMAGE_ROOT", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset; otherwise the images would land in the root
    // directory.
    if (value && *value) return value;
  }
  return "/tmp";
}

namespace {

std::string unescapeMountField(const std::string& field) {
  // Blanks and the like stand as \040 and so on.
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash, or the substr below would come up short; a
    // backslash that fails the test is kept as it is.
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
      // "\040" gives "040", read in base 8 as 32, a blank. The three digits are skipped here and
      // the backslash by the loop's own step.
      text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// Turns a timeout or a nonzero exit into an exception that carries the whole command line and the
// tool's output, so a failed test shows what was run.
void runOrThrow(const std::vector<std::string>& command, double seconds) {
  const CommandResult result = runTimed(command, seconds);
  if (result.timedOut || result.exitCode != 0) {
    std::string line;
    for (const std::string& word : command) line += word + " ";
    throw std::runtime_error(line + (result.timedOut ? "timed out" : "failed") +
                             ": " + result.output);
  }
}

// Whether a loop device ("/dev/loop3") still has its backing file.
bool loopAttached(const std::string& device) {
  // "/dev/loop3" becomes "loop3", the name sysfs uses; its backing_file entry exists only while an
  // image is attached.
  const std::string name = device.substr(device.find_last_of('/') + 1);
  struct stat st;
  return ::stat(("/sys/block/" + name + "/loop/backing_file").c_str(), &st) ==
         0;
}

}  // namespace

const char* imageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::fat12:
      return "FAT12";
    case ImageFormat::fat16:
      return "FAT16";
    case ImageFormat::fat32:
      return "FAT32";
    case ImageFormat::exfat:
      return "exFAT";
    case ImageFormat::ntfs:
      return "NTFS";
  }
  return "?";
}

std::optional<ImageFormat> imageFormatNamed(std::string_view name) {
  for (ImageFormat format : allImageFormats) {
    const std::string_view known = imageFormatName(format);
    // The sizes must agree before std::equal runs, because it reads `name` for as long as `known`
    // lasts.
    if (known.size() == name.size() &&
        std::equal(known.begin(), known.end(), name.begin(),
                   [](char a, char b) {
                     // The casts matter: tolower is undefined for a negative char other than EOF.
                     return std::tolower(static_cast<unsigned char>(a)) ==
                            std::tolower(static_cast<unsigned char>(b));
                   }))
      return format;
  }
  return std::nullopt;
}

bool isFat(ImageFormat format) {
  return format == ImageFormat::fat12 || format == ImageFormat::fat16 ||
         format == ImageFormat::fat32;
}

const char* imageDriverName(ImageFormat format) {
  return isFat(format)                  ? "fusefat"
         : format == ImageFormat::exfat ? "exfat-fuse"
                                        : "ntfs-3g";
}

// Checks the FUSE device, then the programs, then the rights, and gives the first obstacle found.
// The DiskImage constructor throws this same text.
std::optional<std::string> imageUnavailable(ImageFormat format) {
  const std::string name = imageFormatName(format);
  struct stat st;
  if (::stat("/dev/fuse", &st) != 0 || !S_ISCHR(st.st_mode))
    return name +
           ": this machine has no /dev/fuse, so nothing can be "
           "mounted through FUSE";
  for (const Tool& tool : toolsOf(format)) {
    if (!findProgram(tool.program))
      return name + ": " + tool.program + " is not installed (Debian package " +
             tool.package + "; scripts/install-test-deps.sh installs it)";
  }
  // exfat-fuse mounts only a block device, and only root can make an
  // image one (a loop device).
  if (format == ImageFormat::exfat && ::geteuid() != 0)
    return name +
           ": exfat-fuse mounts only a block device, and making the "
           "image one (a loop device) needs root";
  // Only an ordinary user needs fusermount, which has the right to mount on the user's behalf;
  // either generation of it will do.
  if (::geteuid() != 0 && !findProgram("fusermount") &&
      !findProgram("fusermount3"))
    return name +
           ": no fusermount to mount as an ordinary user (Debian "
           "package fuse3)";
  return std::nullopt;
}

bool isMountPoint(const std::string& path) {
  // The directory it is in, made canonical: a mount whose file system has
  // gone answers no call itself.
  std::error_code ignored;
  const std::filesystem::path given(path);
  // Only the parent is resolved, and the last name is added back untouched. If /tmp were a link to
  // /var/tmp, "/tmp/x/mount" would be looked for as "/var/tmp/x/mount", which is how the kernel
  // lists it.
  const std::string wanted =
      (std::filesystem::weakly_canonical(given.parent_path(), ignored) /
       given.filename())
          .string();
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id;
    std::string parent;
    std::string device;
    std::string root;
    std::string mountPoint;
    // The mount point is the fifth blank-separated field; a blank inside it is escaped, so it
    // still reads as one word.
    fields >> id >> parent >> device >> root >> mountPoint;
    if (unescapeMountField(mountPoint) == wanted) return true;
  }
  return false;
}

// Having nothing mounted counts as success, so it can be called again after an earlier unmount or
// abort.
bool unmountFuse(const std::string& mountPoint) {
  if (!isMountPoint(mountPoint)) return true;
  for (const char* tool : {"fusermount3", "fusermount", "umount"}) {
    if (!findProgram(tool)) continue;
    const std::vector<std::string> command =
        std::string(tool) == "umount"
            ? std::vector<std::string>{tool, mountPoint}
            : std::vector<std::string>{tool, "-u", mountPoint};
    // The exit code is ignored on purpose of the check below: the mount table decides whether to
    // stop or to try the next tool.
    runTimed(command, mountSeconds);
    if (!isMountPoint(mountPoint)) return true;
  }
  // Still busy: let it go once the last user lets go.
  runTimed({"umount", "-l", mountPoint}, mountSeconds);
  return !isMountPoint(mountPoint);
}

DiskImage::DiskImage(ImageFormat format, std::int64_t bytes,
                     std::string options)
    : format_(format), options_(std::move(options)) {
  // Comes before anything is created, so a throw here leaves nothing to remove.
  if (const auto why = imageUnavailable(format)) throw std::runtime_error(*why);
  std::string name = mountRoot() + "/pwb-image-XXXXXX";
  // mkdtemp replaces the X's inside `name` itself, so afterwards it holds the path of the new
  // directory.
  if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  directory_ = name;
  image_ = directory_ + "/disk.img";
  mountPoint_ = directory_ + "/mount";
  helperLog_ = directory_ + "/helper.log";
  ::mkdir(mountPoint_.c_str(), 0755);
  try {
    { std::ofstream create(image_, std::ios::binary); }
    // Extends the empty file to the wanted size; the added bytes read as zeros.
    std::filesystem::resize_file(image_, static_cast<std::uintmax_t>(bytes));
    makeFileSystem();
    mount();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the directory has to
    // be removed here.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    throw;
  }
}

DiskImage::~DiskImage() {
  // unmount() throws when the mount stays, and an exception leaving a destructor would end the
  // whole test program.
  try {
    unmount();
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more can be done
  }
  // Never remove what may still be a mounted disk's files.
  if (!isMountPoint(mountPoint_)) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

void DiskImage::makeFileSystem() {
  switch (format_) {
    case ImageFormat::fat12:
      // -F fixes the FAT width, which mkfs.fat would otherwise choose from the size of the image.
      runOrThrow({"mkfs.fat", "-F", "12", image_}, formatSeconds);
      break;
    case ImageFormat::fat16:
      runOrThrow({"mkfs.fat", "-F", "16", image_}, formatSeconds);
      break;
    case ImageFormat::fat32:
      runOrThrow({"mkfs.fat", "-F", "32", image_}, formatSeconds);
      break;
    case ImageFormat::exfat:
      runOrThrow({"mkfs.exfat", image_}, formatSeconds);
      break;
    case ImageFormat::ntfs:
      // -F: an image file, not a device; -f: no zeroing of the image.
      runOrThrow({"mkntfs", "-F", "-f", "-q", image_}, formatSeconds);
      break;
  }
}

// Does nothing when already mounted. On success exFAT leaves loop_ set and helper_ at -1; the
// other formats leave helper_ set and loop_ empty.
void DiskImage::mount() {
  if (mounted_) return;
  if (format_ == ImageFormat::exfat) {
    // A loop device makes the image a block device; detached at once, it
    // goes away by itself when the file system closes it.
    const CommandResult loop =
        runTimed({"losetup", "--find", "--show", image_}, mountSeconds);
    if (loop.exitCode != 0)
      throw std::runtime_error("losetup failed: " + loop.output);
    // losetup prints the device it chose, such as "/dev/loop3" and a line end; only the first line
    // is kept.
    loop_ = loop.output.substr(0, loop.output.find('\n'));
    std::vector<std::string> command = {"mount.exfat-fuse", loop_, mountPoint_};
    if (!options_.empty())
      command.insert(command.begin() + 1, {"-o", options_});
    const CommandResult helper = runTimed(command, mountSeconds);
    // Done before the helper's result is looked at, so that a failed mount does not keep the
    // device attached.
    runTimed({"losetup", "--detach", loop_}, mountSeconds);
    if (helper.exitCode != 0 || !isMountPoint(mountPoint_))
      throw std::runtime_error("mount.exfat-fuse failed: " + helper.output);
    mounted_ = true;
    return;
  }
  // FAT and NTFS stay in the foreground as children of the test, so that
  // the test knows when they have written everything back, and they end
  // if the test dies.
  const std::string extra = options_.empty() ? "" : "," + options_;
  // `extra` brings its own comma: "permissions" makes "no_detach,permissions", and no options
  // leave plain "no_detach".
  const std::vector<std::string> command =
      isFat(format_)
          ? std::vector<std::string>{"fusefat",     "-f",   "-o",
                                     "rw+" + extra, image_, mountPoint_}
          : std::vector<std::string>{"ntfs-3g", "-o", "no_detach" + extra,
                                     image_, mountPoint_};
  // The driver keeps running, so its output goes to a file, which awaitMount() quotes if the mount
  // fails.
  const int log =
      ::open(helperLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  helper_ = startProgram(command, log, true);
  ::close(log);
  awaitMount(command[0]);
}

void DiskImage::awaitMount(const std::string& helper) {
  for (int waited = 0; waited < static_cast<int>(mountSeconds * 200);
       ++waited) {
    if (isMountPoint(mountPoint_)) {
      mounted_ = true;
      return;
    }
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the driver runs and its pid once it has ended. That call
    // also reaps it, so helper_ is reset: the number may soon belong to another process.
    if (::waitpid(helper_, &status, WNOHANG) == helper_) {
      helper_ = -1;
      throw std::runtime_error(
          helper + " ended before mounting: " + readWholeFile(helperLog_));
    }
    ::usleep(5000);
  }
  ::kill(helper_, SIGKILL);
  ::waitpid(helper_, nullptr, 0);
  helper_ = -1;
  throw std::runtime_error(helper + " did not mount within the time limit: " +
                           readWholeFile(helperLog_));
}

void DiskImage::abort() {
  pid_t driver = helper_;
  if (driver <= 0) {
    // exfat-fuse runs in the background: the process that serves this
    // mount point.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      // Only the all-digit names in /proc are processes.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process that ended since the listing yields an empty string here and matches nothing.
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      std::string command((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
      // Arguments in cmdline each end in a NUL byte. Searching with it makes the match stop at the
      // end of an argument, so a process given "<mount point>/proj" is not taken for the driver.
      if (command.find(mountPoint_ + std::string(1, '\0')) !=
              std::string::npos &&
          std::stol(name) != ::getpid())
        driver = static_cast<pid_t>(std::stol(name));
    }
  }
  // The kill comes first: once the driver is dead the kernel fails the calls waiting on it. The
  // mount entry outlives the driver, so unmountFuse() still has to remove it.
  if (driver > 0) ::kill(driver, SIGKILL);
  if (helper_ > 0) awaitEnd(helper_, mountSeconds);
  helper_ = -1;
  mounted_ = false;
  unmountFuse(mountPoint_);
}

// watch_ is the last member declared, so the lock, the condition and both flags exist before the
// thread starts to use them. The image must outlive the guard.
StuckDriverGuard::StuckDriverGuard(DiskImage& image, double seconds)
    : watch_([this, &image, seconds] {
        std::unique_lock<std::mutex> held(lock_);
        // Testing over_ in the predicate covers both a wakeup without cause and a guard destroyed
        // before the thread began to wait.
        if (done_.wait_for(held, std::chrono::duration<double>(seconds),
                           [this] { return over_; }))
          return;
        fired_ = true;
        std::fprintf(stderr,
                     "%s has not answered for %.0f seconds: it is killed, "
                     "and every call waiting on it fails\n",
                     imageDriverName(image.format()), seconds);
        // Runs with lock_ still held, so the guard's destructor waits until the abort is finished.
        image.abort();
      }) {}

StuckDriverGuard::~StuckDriverGuard() {
  {
    // Setting the flag under the lock keeps the change from slipping in between the thread's test
    // of it and its going to sleep, which would lose the notification.
    std::lock_guard<std::mutex> held(lock_);
    over_ = true;
  }
  done_.notify_all();
  // A std::thread destroyed while still joinable ends the program.
  watch_.join();
}

void DiskImage::unmount() {
  if (!mounted_ && helper_ < 0) return;
  mounted_ = false;
  // The unmount comes before the wait for the driver, because the driver ends only once its mount
  // is gone.
  unmountFuse(mountPoint_);
  if (helper_ > 0) awaitEnd(helper_, mountSeconds);
  helper_ = -1;
  // exfat-fuse has closed the image once its loop device is gone.
  for (int waited = 0; !loop_.empty() && loopAttached(loop_) &&
                       waited < static_cast<int>(mountSeconds * 200);
       ++waited)
    ::usleep(5000);
  // The kernel may hand the same device to another image from now on, so the name must not be
  // asked about again.
  loop_.clear();
  if (isMountPoint(mountPoint_))
    throw std::runtime_error("cannot unmount " + mountPoint_);
}

}  // namespace pwb::testing
