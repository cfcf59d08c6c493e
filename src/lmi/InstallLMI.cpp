#include "lmi/InstallLMI.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/CustomLogger.h"
#include "foundation/ReadNSPipe.h"
#include "platform/files/FolderEntries.h"
#include "platform/files/FolderModes.h"
#include "platform/files/NoFollowFolder.h"
#include "platform/files/SafeRemove.h"
#include "platform/files/TrustedPath.h"
#include "platform/install/ArchiveEntries.h"
#include "platform/install/FileCopy.h"
#include "platform/install/LinkTrust.h"
#include "platform/install/OwnerChange.h"
#include "platform/install/StagingFolder.h"
#include "platform/process/PathArgument.h"
#include "platform/process/Sleeper.h"
#include "platform/process/StopHandler.h"
#include "platform/process/Subprocess.h"
#include "platform/process/UnusedUser.h"
#include "platform/text/Describe.h"
#include "platform/text/Wildcard.h"
#include "settings/GlobalPreferences.h"
#include "settings/MacFolderSettings.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using platform::pathArgument;

constexpr const char* kSetPermissionSignature = "-[InstallLMI setPermission:]";
constexpr const char* kInstallSignature = "-[InstallLMI install]";
constexpr const char* kArchivePattern = "LogMeInInstaller*.zip";
constexpr const char* kPackagePattern = "log*me*in*.pkg";
constexpr const char* kApplicationPattern = "LogMeIn*Installer*.app";
constexpr const char* kDeployInfoName = "deployinfo.txt";
constexpr const char* kInstalledApplication = "/Applications/LogMeIn.app";
constexpr mode_t kFolderMode = 0775;
constexpr auto kUnpackPause = std::chrono::seconds(5);
// The folder in staging that the unpack user fills.
constexpr const char* kUnpackFolder = "contents";
// The deploy id is one short line; a larger file is cut.
constexpr std::size_t kDeployInfoLimit = 64 * 1024;
// What a shell reports for a command it cannot start; stands for an
// installer that never ran.
constexpr int kNotStarted = 127;

void logInstall(const std::string& text) { CustomLogger::MyCustomLog(kInstallSignature, text); }

using platform::UniqueFd;

struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// Both ends close-on-exec, so that only the child that is handed an end
// keeps it. Ends of -1 when the pipe cannot be made.
Pipe makePipe() {
  int fds[2] = {-1, -1};
  if (::pipe(fds) != 0) {
    return {};
  }
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The standard input the installer gets: a pipe that nothing is written
// into. Its write end is closed at once, so a reading child sees the end
// of input instead of waiting for ever.
UniqueFd emptyInput() {
  Pipe pipe = makePipe();
  return std::move(pipe.readEnd);
}

// The last entry of the open folder, in listing order, whose name matches
// one of the patterns. A folder that cannot be listed has no entries.
std::optional<std::string> lastEntryMatching(int folderFd,
                                             std::initializer_list<const char*> patterns) {
  std::optional<std::string> found;
  for (const std::string& name : platform::folderEntries(folderFd)) {
    for (const char* pattern : patterns) {
      if (platform::wildcardMatch(name, pattern)) {
        found = name;
        break;
      }
    }
  }
  return found;
}

// The folder as the settings name it, reached from "/" following a link
// only where it is root's in a folder that only root can change (the
// download folder itself is open to the agent's group, as setPermission
// leaves it); what is found in it is then used through this one descriptor.
platform::TrustedPath openFolder(const std::string& path) {
  return platform::openTrustedPath(path, platform::PathRule::kLinksJudged,
                                   platform::PathEnd::kFolder);
}

// Any kind of item counts, a link included.
bool entryExists(int folderFd, const std::string& name) {
  struct stat info {};
  return ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The raw status of a tool, as system() would report it: a tool that
// cannot be started reads as the shell's "not found".
int runTool(const std::vector<std::string>& argv, const platform::SpawnOptions& options) {
  const int status = platform::runAndWait(argv, options);
  return status == -1 ? kNotStarted << 8 : status;
}

// The exit status of a raw wait status; the signal number for a child that
// a signal ended.
int exitStatusOf(int rawStatus) {
  if (rawStatus == -1) {
    return -1;
  }
  if (WIFEXITED(rawStatus)) {
    return WEXITSTATUS(rawStatus);
  }
  if (WIFSIGNALED(rawStatus)) {
    return WTERMSIG(rawStatus);
  }
  return rawStatus;
}

// A regular file that no other name shares: anyone may hard-link a root-only
// file of the same volume into the download folder.
bool isLoneFile(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink == 1; }

// The text of deployinfo.txt in the open folder as a shell's $(cat file)
// gives it: trailing line feeds removed, NUL bytes dropped, empty when
// missing; at most kDeployInfoLimit bytes of it. Only a plain file with one
// link counts: the download folder is writable by others than root, so a
// link, a FIFO or a hard link to a root-only file planted under that name
// is not read.
std::optional<std::string> deployInfoIn(int folderFd) {
  UniqueFd fd(::openat(folderFd, kDeployInfoName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !isLoneFile(info)) {
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  while (text.size() < kDeployInfoLimit) {
    const std::size_t wanted = std::min(sizeof buffer, kDeployInfoLimit - text.size());
    const ssize_t count = ::read(fd.get(), buffer, wanted);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  std::erase(text, '\0');
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

// A name or path for the log, with backslashes, control characters and
// the characters of `alsoEscaped` escaped, so that a file name cannot forge
// log lines.
std::string escaped(std::string_view text, std::string_view alsoEscaped = {}) {
  std::string shown;
  for (const char c : text) {
    if (c == '\\' || alsoEscaped.find(c) != std::string_view::npos) {
      shown += '\\';
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(c) & 0xFF);
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}

// The argument list for the log: each argument quoted, quotes escaped too.
std::string describeArguments(const std::vector<std::string>& arguments) {
  std::string text = "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    text += i == 0 ? "\"" : ", \"";
    text += escaped(arguments[i], "\"");
    text += '"';
  }
  return text + ")";
}

struct InstallerOutcome {
  int status = kNotStarted;
  std::string output;
};

// Reads the installer's standard output to its end, then waits for it.
InstallerOutcome finish(std::optional<platform::Subprocess>& installer) {
  InstallerOutcome outcome;
  if (installer) {
    ReadNSPipe reader;
    outcome.output = reader.readAvailableDataFromFileHandle(installer->standardOutput());
    outcome.status = exitStatusOf(installer->wait());
  }
  std::erase(outcome.output, '\n');
  return outcome;
}

void logLaunch(const std::string& launchPath, const std::vector<std::string>& arguments) {
  logInstall("task launchPath=" + escaped(launchPath) +
             " arguments=" + describeArguments(arguments));
}

// Options for a tool that works in the staging folder: it keeps the
// folder's locked descriptor, so that no later run takes the folder for a
// leftover while the tool, or anything it started, still runs, even once
// this run is gone.
platform::SpawnOptions inStaging(const platform::StagingFolder& staging) {
  platform::SpawnOptions options;
  options.inheritedFd = staging.fd();
  return options;
}

// "/usr/sbin/installer -pkg NAME -target /" in `folder`, the staging
// folder or the unpacked archive in it.
InstallerOutcome runPackage(const std::string& installer, const platform::StagingFolder& staging,
                            const std::string& folder, const std::string& name) {
  const std::vector<std::string> arguments = {"-pkg", pathArgument(name), "-target", "/"};
  std::vector<std::string> argv = {installer};
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  UniqueFd input = emptyInput();
  platform::SpawnOptions options = inStaging(staging);
  options.workingDirectory = folder;
  options.standardInput = input.get();
  options.standardOutput = platform::ChildOutput::kPipe;
  logLaunch(installer, arguments);
  auto child = platform::Subprocess::spawn(argv, options);
  input.reset();
  logInstall("waiting for installer to finish");
  return finish(child);
}

// The pipeline `xattr -w com.logmein.deployid <deployinfo> <bundle> |
// <bundle>/Contents/MacOS/Lili --silent`, as two children joined by a pipe
// in `folder` (as runPackage's): no shell reads the names.
InstallerOutcome runApplication(const InstallLMI::Tools& tools,
                                const platform::StagingFolder& staging, const std::string& folder,
                                const std::string& bundle, const std::string& deployId) {
  const std::string program = bundle + "/Contents/MacOS/Lili";
  const std::vector<std::string> arguments = {"--silent"};
  const std::vector<std::string> writerArgv = {tools.xattr, "-w", "com.logmein.deployid", deployId,
                                               bundle};

  UniqueFd input = emptyInput();
  Pipe link = makePipe();
  platform::SpawnOptions writerOptions = inStaging(staging);
  writerOptions.workingDirectory = folder;
  writerOptions.standardInput = input.get();
  writerOptions.standardOutputFd = link.writeEnd.get();
  platform::SpawnOptions installerOptions = inStaging(staging);
  installerOptions.workingDirectory = folder;
  installerOptions.standardInput = link.readEnd.get();
  installerOptions.standardOutput = platform::ChildOutput::kPipe;

  // Both in one group, the writer's, that a stopped run ends.
  logLaunch(program, arguments);
  auto writer = platform::Subprocess::spawn(writerArgv, writerOptions);
  installerOptions.processGroup = writer ? writer->processGroup() : 0;
  auto installer = platform::Subprocess::spawn({program, "--silent"}, installerOptions);
  // Only the children keep the pipe, so the installer sees the end of its
  // input when the writer ends.
  input.reset();
  link.readEnd.reset();
  link.writeEnd.reset();
  logInstall("waiting for installer to finish");
  InstallerOutcome outcome = finish(installer);
  if (writer) {
    writer->wait();  // its status is not what decides
  }
  return outcome;
}

std::string describeLimit(platform::LimitReached limit, const platform::RunLimits& limits) {
  switch (limit) {
    case platform::LimitReached::kBytes:
      return "more than " + std::to_string(limits.bytes) + " bytes written";
    case platform::LimitReached::kItems:
      return "more than " + std::to_string(limits.items) + " items written";
    case platform::LimitReached::kDepth:
      return "more than " + std::to_string(limits.depth) + " levels deep";
    case platform::LimitReached::kTime:
      return "still running after " + std::to_string(limits.deadline.count()) + " seconds";
    case platform::LimitReached::kNone:
      break;
  }
  return {};
}

bool sameItem(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies the entry `name` of the download folder into staging without
// following a link: a package file through a descriptor, a bundle with the
// platform's copy tool. The reason for a refusal, or empty.
std::string copyIntoStaging(const InstallLMI::Tools& tools, int folderFd,
                            const std::string& installPath, const std::string& name,
                            const platform::StagingFolder& staging) {
  const std::string source = installPath + "/" + name;
  const std::string shown = escaped(source);
  struct stat before {};
  if (::fstatat(folderFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 ||
      !(S_ISREG(before.st_mode) || S_ISDIR(before.st_mode))) {
    return "refusing installer path=" + shown + ": not a plain file or folder";
  }
  if (S_ISREG(before.st_mode)) {
    UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !sameItem(before, opened)) {
      return "error staging installer path=" + shown;
    }
    if (!isLoneFile(opened)) {
      return "refusing installer path=" + shown + ": it has more than one link";
    }
    if (!platform::copyFileInto(fd.get(), staging.fd(), name, tools.copyLimits.bytes)) {
      return "error staging installer path=" + shown;
    }
    return {};
  }
  const auto copied =
      platform::runBounded({tools.ditto, pathArgument(source), staging.path() + "/" + name},
                           staging.fd(), tools.copyLimits, inStaging(staging));
  struct stat after {};
  if (copied.limit != platform::LimitReached::kNone) {
    return "error staging installer path=" + shown + ": " +
           describeLimit(copied.limit, tools.copyLimits);
  }
  if (copied.status != 0) {
    return "error staging installer path=" + shown + " status=" + std::to_string(copied.status);
  }
  if (::fstatat(folderFd, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameItem(before, after)) {
    return "refusing installer path=" + shown + ": replaced while it was copied";
  }
  return {};
}

// "N s", or "N ms" for a deadline that is no whole number of seconds.
std::string describeDuration(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) {
    return std::to_string(duration.count() / 1000) + " s";
  }
  return std::to_string(duration.count()) + " ms";
}

// A tool that was ended at its deadline gave no verdict: it counts as a
// refusal, said so in the log.
void logPassedDeadline(const std::string& tool, const platform::ToolDeadline& deadline) {
  if (deadline.passed) {
    logInstall(escaped(tool) + " did not finish within " + describeDuration(deadline.limit) +
               ", its verdict counts as a refusal");
  }
}

// Downloaded code that will run as root. Gatekeeper must accept it (it
// knows about notarization), but it takes any Developer ID and, switched
// off, everything: the signer must also be LogMeIn's team.
bool isSignedByLogMeIn(const InstallLMI::Tools& tools, const platform::StagingFolder& staging,
                       const std::string& path, bool application) {
  const std::string& team = tools.installerTeam;
  if (!platform::isTeamIdentifier(team)) {
    logInstall("no installer team identifier configured, no installer is trusted");
    return false;
  }
  const auto kind = application ? platform::SignedCodeKind::kApplication
                                : platform::SignedCodeKind::kInstallerPackage;
  platform::ToolDeadline assessed{tools.signatureDeadline, false, tools.signatureClock};
  if (!platform::isCodeSignatureAccepted(path, kind, tools.assessment, &assessed, staging.fd())) {
    logPassedDeadline(tools.assessment, assessed);
    return false;
  }
  const std::string& signerTool = application ? tools.codesign : tools.pkgutil;
  platform::ToolDeadline named{tools.signatureDeadline, false, tools.signatureClock};
  const bool pinned =
      application
          ? platform::isApplicationSignedByTeam(path, team, signerTool, &named, staging.fd())
          : platform::isPackageSignedByTeam(path, team, signerTool, &named, staging.fd());
  logPassedDeadline(signerTool, named);
  if (!pinned && !named.passed) {
    logInstall("installer not signed by the Developer ID of team " + team);
  }
  return pinned;
}

// Why the staged archive `name` may not be unpacked, for a log line; absent
// when every entry stays inside the folder it is unpacked into.
std::optional<std::string> unsafeEntryIn(int folderFd, const std::string& name,
                                         const platform::RunLimits& limits) {
  const UniqueFd archive(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!archive) {
    return "it cannot be opened in staging";
  }
  platform::ArchiveListLimits listLimits;
  listLimits.entries = limits.items;
  listLimits.bytes = limits.bytes;
  const auto unsafe = platform::unsafeZipEntry(archive.get(), listLimits, name);
  if (!unsafe) {
    return std::nullopt;
  }
  if (unsafe->name.empty()) {
    return "it " + escaped(unsafe->reason);
  }
  return "entry " + escaped(unsafe->name) + " " + escaped(unsafe->reason);
}

// A folder of staging, by path (for the tools) and by descriptor.
struct OpenFolder {
  std::string path;
  UniqueFd fd;
};

// The unpacking's end: the raw status, the limit it reached, or why it
// could not run (for the log; then the status means nothing).
struct Unpacking {
  platform::BoundedOutcome outcome;
  std::string refusal;
  bool outlived = false;  // processes of the unpack user were left
};

// `ditto -xk - DEST`, as the unpack user: it reads the staged archive, which
// stays root's, from the descriptor root opened, and writes into DEST, a
// folder of its own in staging that it reaches by path through folders it
// may search but not list. Once it has ended, no process of the user is
// left and root takes the folder's tree.
Unpacking unpackArchive(const InstallLMI::Tools& tools, platform::StagingFolder& staging,
                        const std::string& archiveName, OpenFolder& contents) {
  Unpacking unpacking;
  const platform::ChildCredentials& user = tools.unpackUser;
  if (const auto taken = platform::whyUserIsTaken(user.uid, user.gid)) {
    unpacking.refusal = "the unpacking user is not free: " + *taken;
    return unpacking;
  }
  const UniqueFd archive(
      ::openat(staging.fd(), archiveName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!archive || ::mkdirat(staging.fd(), kUnpackFolder, 0700) != 0) {
    unpacking.refusal = "its folder cannot be made in staging";
    return unpacking;
  }
  contents.path = staging.path() + "/" + kUnpackFolder;
  contents.fd = platform::openFolderAt(staging.fd(), kUnpackFolder);
  if (!contents.fd || ::fchown(contents.fd.get(), user.uid, user.gid) != 0 ||
      !staging.letOthersThrough(true)) {
    unpacking.refusal = "its folder cannot be made in staging";
    return unpacking;
  }
  platform::SpawnOptions options;
  options.standardInput = archive.get();
  options.workingDirectory = contents.path;
  options.credentials = user;
  // Not the staging folder's locked descriptor, which other tools keep:
  // a lock on it belongs to the open descriptor, so the user could end it.
  const int registration = platform::registerUser(user.uid, user.gid);
  unpacking.outcome = platform::runBounded({tools.ditto, "-xk", "-", contents.path},
                                           contents.fd.get(), tools.copyLimits, options);
  unpacking.outlived = !platform::endProcessesOf(user.uid, user.gid);
  platform::unregisterUser(registration);
  staging.letOthersThrough(false);
  // What processes it left behind wrote before they ended counts too.
  if (unpacking.outcome.limit == platform::LimitReached::kNone) {
    unpacking.outcome.limit = platform::filledPastLimits(contents.fd.get(), tools.copyLimits);
  }
  platform::takeOwnership(staging.fd(), kUnpackFolder);
  return unpacking;
}
}  // namespace

// An installer file copied into staging, or why it could not be.
struct InstallLMI::StagedInstaller {
  std::optional<platform::StagingFolder> folder;
  std::string name;     // empty: there was no installer file
  std::string refusal;  // not empty: nothing was staged, for this reason
};

InstallLMI::InstallLMI() = default;

InstallLMI::InstallLMI(std::string downloadFolder)
    : InstallLMI(std::move(downloadFolder), Tools()) {}

InstallLMI::InstallLMI(std::string downloadFolder, Tools tools)
    : downloadFolder_(std::move(downloadFolder)), tools_(std::move(tools)) {}

InstallLMI::~InstallLMI() = default;
InstallLMI::InstallLMI(InstallLMI&&) noexcept = default;
InstallLMI& InstallLMI::operator=(InstallLMI&&) noexcept = default;

std::string InstallLMI::downloadFolder() const {
  if (downloadFolder_) {
    return *downloadFolder_;
  }
  const auto folders = GlobalPreferences::getSharedInstance()->macFodler();
  std::optional<std::string> installPath;
  std::optional<std::string> downloadRelative;
  if (folders) {
    installPath = folders->agentInstallPathAbs();
    downloadRelative = folders->downloadDirRelative();
  }
  return platform::describe(installPath) + "/" + platform::describe(downloadRelative);
}

void InstallLMI::setPermission(const std::string& path) {
  // The group needs only to pass through the folders above the download
  // folder; opening them wider would let it rename the agent's own folders.
  for (const auto& folder : platform::setFolderModes(path, kFolderMode, S_IXGRP | S_IXOTH)) {
    CustomLogger::MyCustomLog(kSetPermissionSignature, "path:" + folder.path);
    if (folder.step == platform::FolderStep::kLink) {
      CustomLogger::MyCustomLog(kSetPermissionSignature, "link left as it is:" + folder.path);
    } else if (folder.step == platform::FolderStep::kNotAFolder) {
      CustomLogger::MyCustomLog(kSetPermissionSignature,
                                "not a folder, left as it is:" + folder.path);
    }
  }
}

std::unique_ptr<InstallLMI::StagedInstaller> InstallLMI::stage(
    const std::string& installPath) const {
  auto staged = std::make_unique<StagedInstaller>();
  const UniqueFd folder = std::move(openFolder(installPath).fd);
  const auto name = lastEntryMatching(folder.get(), {kPackagePattern, kApplicationPattern});
  if (!name || !entryExists(folder.get(), *name)) {
    return staged;
  }
  staged->name = *name;
  std::string why;
  auto staging = platform::StagingFolder::create(tools_.stagingParent, &why);
  if (!staging) {
    staged->refusal = "error making staging folder: " + why;
    return staged;
  }
  staged->refusal = copyIntoStaging(tools_, folder.get(), installPath, *name, *staging);
  if (staged->refusal.empty()) {
    staged->folder = std::move(staging);
  }
  return staged;
}

void InstallLMI::stageInstaller() { staged_ = stage(downloadFolder()); }

void InstallLMI::removeLeftoverStaging() const {
  platform::StagingFolder::removeLeftovers(tools_.stagingParent);
}

bool InstallLMI::install() {
  logInstall("Starting installation");
  const std::string installPath = downloadFolder();
  logInstall("installPath " + installPath);
  auto opened = openFolder(installPath);
  if (!opened.fd && !opened.missing) {
    logInstall("download folder " + installPath + ": " + escaped(opened.why));
    return false;
  }
  const UniqueFd downloads = std::move(opened.fd);
  std::unique_ptr<StagedInstaller> staged = std::move(staged_);

  // The archive is copied from what was opened, and unpacked in staging.
  const auto archiveName = lastEntryMatching(downloads.get(), {kArchivePattern});
  const std::string archivePath = escaped(installPath + "/" + platform::describe(archiveName));
  logInstall("zip file " + archivePath);
  std::optional<platform::StagingFolder> unpacked;
  OpenFolder contents;
  if (archiveName && entryExists(downloads.get(), *archiveName)) {
    UniqueFd archive(::openat(downloads.get(), archiveName->c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (archive.get() < 0 || ::fstat(archive.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      logInstall("refusing archive path=" + archivePath + ": not a plain file");
      return false;
    }
    if (!isLoneFile(info)) {
      logInstall("refusing archive path=" + archivePath + ": it has more than one link");
      return false;
    }
    std::string why;
    unpacked = platform::StagingFolder::create(tools_.stagingParent, &why);
    if (!unpacked) {
      logInstall("error making staging folder: " + why);
      return false;
    }
    if (!platform::copyFileInto(archive.get(), unpacked->fd(), *archiveName,
                                tools_.copyLimits.bytes)) {
      logInstall("error staging archive path=" + archivePath);
      return false;
    }
    // The unpacking tool writes names as the archive gives them; each is
    // checked on the staged copy before it runs, and the tool runs as a user
    // that can write nothing of anyone's.
    if (const auto refusal = unsafeEntryIn(unpacked->fd(), *archiveName, tools_.copyLimits)) {
      logInstall("refusing archive path=" + archivePath + ": " + *refusal);
      return false;
    }
    const Unpacking unpacking = unpackArchive(tools_, *unpacked, *archiveName, contents);
    if (!unpacking.refusal.empty()) {
      logInstall("refusing archive path=" + archivePath + ": " + unpacking.refusal);
      return false;
    }
    const platform::BoundedOutcome& outcome = unpacking.outcome;
    int result = outcome.status == -1 ? kNotStarted << 8 : outcome.status;
    if (outcome.limit != platform::LimitReached::kNone) {
      logInstall("unzipping stopped: " + describeLimit(outcome.limit, tools_.copyLimits));
      result = result == 0 ? -1 : result;
    }
    if (unpacking.outlived) {
      logInstall("unzipping stopped: processes of uid " + std::to_string(tools_.unpackUser.uid) +
                 " outlived it");
      result = result == 0 ? -1 : result;
    }
    logInstall("install path " + installPath);
    platform::sleeper().sleepFor(kUnpackPause);
    if (result != 0) {
      logInstall("error unzipping file=" + std::to_string(result));
      return false;
    }
  }

  // The archive's installer, else the one downloaded as it is.
  std::optional<std::string> name;
  if (unpacked) {
    name = lastEntryMatching(contents.fd.get(), {kPackagePattern, kApplicationPattern});
    if (name && !entryExists(contents.fd.get(), *name)) {
      name.reset();
    }
  }
  const bool fromArchive = name.has_value();
  if (!fromArchive) {
    if (!staged) {
      staged = stage(installPath);
    }
    if (!staged->name.empty()) {
      name = staged->name;
    }
  }
  if (!name) {
    logInstall("no installer file found in " + installPath);
    return false;
  }
  logInstall("LMIInstallFileName=" + escaped(*name) + " path=" + installPath);
  if (!fromArchive && !staged->refusal.empty()) {
    logInstall(staged->refusal);
    return false;
  }
  // Where the installer lies: the unpacked archive, or its copy.
  const platform::StagingFolder& staging = fromArchive ? *unpacked : *staged->folder;
  const int folderFd = fromArchive ? contents.fd.get() : staged->folder->fd();
  const std::string& folderPath = fromArchive ? contents.path : staged->folder->path();
  const std::string filePath = folderPath + "/" + *name;
  platform::takeOwnership(folderFd, *name);
  if (const auto foreign = platform::firstForeignItem(folderFd, *name)) {
    logInstall("refusing installer path=" + escaped(filePath) + ": " +
               escaped(folderPath + "/" + *foreign) + " is a link that leaves it or is not root's");
    return false;
  }

  const bool application = platform::wildcardMatch(*name, "*.app");
  if (!isSignedByLogMeIn(tools_, staging, filePath, application)) {
    logInstall("error verifying installer signature path=" + escaped(filePath));
    return false;
  }

  InstallerOutcome outcome;
  if (application) {
    const std::string infoPlist = filePath + "/Contents/Info";
    logInstall("lmiinfoplist = " + escaped(infoPlist));
    if (platform::wildcardMatch(*name, "*7009*")) {
      logInstall("Editing LMI Info for Plist file for the version 4.1.0.7009");
      runTool({tools_.defaults, "write", infoPlist, "LSUIElement", "-bool", "YES"},
              inStaging(staging));
    }
    // An archive may bring its own deployinfo.txt, as it would when
    // unpacked into the download folder.
    std::optional<std::string> deployId;
    if (fromArchive) {
      deployId = deployInfoIn(contents.fd.get());
    }
    if (!deployId) {
      deployId = deployInfoIn(downloads.get());
    }
    outcome = runApplication(tools_, staging, folderPath, filePath, deployId.value_or(""));
  } else {
    outcome = runPackage(tools_.installer, staging, folderPath, *name);
  }

  logInstall("installStatus=" + std::to_string(outcome.status));
  logInstall("installOutput=" + outcome.output);
  if (outcome.status != 0) {
    logInstall("error installing LogMeIn status=" + std::to_string(outcome.status));
    return false;
  }
  logInstall("Removing install file");
  if (!fromArchive) {
    platform::removeTreeAt(downloads.get(), *name);
  }
  return true;
}

bool InstallLMI::isAlreadyInstalled() const {
  std::error_code error;
  return fs::exists(kInstalledApplication, error);
}

}  // namespace osmi
