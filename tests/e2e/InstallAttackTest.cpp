#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/InstallSandbox.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"

namespace osmi::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The group that owns the download folder, and its one member here.
constexpr uid_t kAttacker = 65534;  // nobody
constexpr gid_t kGroup = 65534;     // nogroup
// Root's own things, which no run may change.
constexpr const char* kVictim = "/var/victim";
constexpr const char* kSecret = "TOP-SECRET";
// Written by any program of the attacker's that runs.
constexpr const char* kPwned = "/tmp/pwned";
constexpr const char* kApplication = "LogMeIn 7009 Installer.app";

// Type, mode, owner, bytes or link target and extended attributes of
// every item below a host folder: what "unchanged" means for the victim.
std::map<std::string, std::string> snapshot(const std::string& hostFolder) {
  std::map<std::string, std::string> items;
  for (const auto& entry : fs::recursive_directory_iterator(hostFolder)) {
    const std::string path = entry.path().string();
    struct stat info {};
    ::lstat(path.c_str(), &info);
    std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
                       std::to_string(info.st_gid) + " ";
    if (S_ISLNK(info.st_mode)) {
      text += "-> " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      text += readFile(path);
    }
    char names[4096];
    const ssize_t length = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
      char value[4096];
      const ssize_t size = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
      text += std::string(" ") + (names + at) + "=" +
              std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    }
    items[path.substr(hostFolder.size())] = text;
  }
  return items;
}

// An unzip tool as Info-ZIP's unzip picks names: a central Unicode Path
// field whose CRC is the raw name's wins, else the raw bytes. Like it, it
// takes a gap between the directory and the end record for bytes put in
// front of the archive, and reads the directory and entries shifted by the
// gap when a directory header stands there. It takes an entry's sizes from
// the entry's own header unless its flags say they follow the data or it
// gives them in Zip64 fields (read in the central one), and makes a link
// of as many bytes as the uncompressed size says. Otherwise
// naive: each entry is written at the unpack folder's path joined with its
// name, in the archive's order, a link entry made a link at once.
constexpr const char* kUnzip = R"(import os, stat, struct, sys, zlib
archive, top = sys.argv[1], os.fsencode(sys.argv[2])
data = open(archive, "rb").read()
end = data.rfind(b"PK\x05\x06")
count, size, at = struct.unpack("<HII", data[end + 10:end + 20])
shift = end - (at + size)
if shift <= 0 or data[at + shift:at + shift + 4] != b"PK\x01\x02":
    shift = 0
at += shift
for _ in range(count):
    fields = struct.unpack("<IHHHHHHIIIHHHHHII", data[at:at + 46])
    method, size, usize, nlen, xlen, clen, mode, offset = (fields[4], fields[8], fields[9],
                                                           fields[10], fields[11], fields[12],
                                                           fields[15] >> 16, fields[16])
    name = data[at + 46:at + 46 + nlen]
    extra = data[at + 46 + nlen:at + 46 + nlen + xlen]
    at += 46 + nlen + xlen + clen
    while len(extra) >= 4:
        kind, length = struct.unpack("<HH", extra[:4])
        field = extra[4:4 + length]
        if kind == 0x7075 and field[:1] == b"\x01" and \
                struct.unpack("<I", field[1:5])[0] == zlib.crc32(name):
            name = field[5:]
        if kind == 0x0001:
            values = list(struct.unpack("<%dQ" % (len(field) // 8), field[:len(field) // 8 * 8]))
            if usize == 0xFFFFFFFF: usize = values.pop(0)
            if size == 0xFFFFFFFF: size = values.pop(0)
            if offset == 0xFFFFFFFF: offset = values.pop(0)
        extra = extra[4 + length:]
    offset += shift
    lflag, = struct.unpack("<H", data[offset + 6:offset + 8])
    if not lflag & 8 and data[offset + 18:offset + 22] != b"\xff" * 4:
        size, usize = struct.unpack("<II", data[offset + 18:offset + 26])
    lnlen, lxlen = struct.unpack("<HH", data[offset + 26:offset + 30])
    body = data[offset + 30 + lnlen + lxlen:offset + 30 + lnlen + lxlen + size]
    if method == 8:
        body = zlib.decompress(body, -15)
    if stat.S_ISLNK(mode):
        body = body[:usize]
    path = top + b"/" + name
    os.makedirs(os.path.dirname(path.rstrip(b"/")), exist_ok=True)
    if stat.S_ISLNK(mode):
        os.symlink(body, path)
    elif name.endswith(b"/"):
        os.makedirs(path, exist_ok=True)
    else:
        with open(path, "wb") as out:
            out.write(body)
        os.chmod(path, mode & 0o777 or 0o644)
)";

// "-install" against a download folder that belongs to root and the group
// nogroup, mode 0775, as setPermission leaves it: every member of the
// group may add, rename and remove its entries.
class InstallAttack : public InstallSandbox {
 protected:
  void prepare() override {
    InstallSandbox::prepare();
    share(kDownloadFolder);
    allowInstall();
    // LogMeIn is there and stays (its uninstaller is missing), so a run
    // that installs nothing still finds a NumHostID at once.
    agent().writeConfig("2A");
    tool("/usr/sbin/installer", recordsInstalledBytes());
    // Edits and tags land where the real tools would put them, links
    // followed: a run that edits or tags the wrong bundle shows on the
    // victim.
    tool("/usr/bin/defaults", StandInBehaviour().running("echo LSUIElement >> \"$2.plist\"\n"));
    tool("/usr/bin/xattr", StandInBehaviour().running("echo \"$3\" >> \"$4/deployid\"\n"));
    layVictim();
  }

  // The server allows one installation; every later post gets "OK".
  void allowInstall() {
    server.reset();
    server.enqueue(Reply::text("install"));
    server.setDefaultReply(Reply::text("OK"));
  }

  void share(const std::string& folder) {
    const std::string host = box().hostPath(folder);
    ASSERT_EQ(::chown(host.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(host.c_str(), 0775), 0);
  }

  // The installer stand-in also keeps the bytes it was given to install.
  static StandInBehaviour recordsInstalledBytes() {
    StandInBehaviour behaviour = installsLogMeIn();
    behaviour.script = "cat -- \"$2\" >> /tmp/installed\n" + behaviour.script;
    return behaviour;
  }
  std::string installedBytes() { return box().readFile("/tmp/installed").value_or(""); }

  // A root-only folder: a package, an application whose program would
  // show that it ran, a secret archive and a plain file.
  void layVictim() {
    box().makeDirectory(kVictim, 0700);
    const std::string v = kVictim;
    box().writeFile(v + "/Root.pkg", std::string(kSecret) + " package", 0600);
    box().writeFile(v + "/Other.app/Contents/Info.plist", "<plist>victim</plist>", 0600);
    box().writeScript(v + "/Other.app/Contents/MacOS/Lili", "echo victim >> /tmp/pwned\n");
    box().writeFile(v + "/target", std::string(kSecret) + " file", 0600);
    box().makeDirectory(v + "/folder", 0700);
    ::setxattr(box().hostPath(v + "/Other.app").c_str(), "user.kind", "victim", 6, 0);
    box().makeDirectory("/var/victim-zip", 0700);
    box().writeFile("/var/victim-zip/LogMeIn.pkg", std::string(kSecret) + " zipped", 0600);
    zip("/var/victim-zip", "LogMeIn.pkg", v + "/secret.zip");
    box().remove("/var/victim-zip");
    victimBefore_ = snapshot(box().hostPath(kVictim));
  }

  // A zip archive (links stored as links) of entries of a sandbox folder.
  void zip(const std::string& folder, const std::string& entries, const std::string& archive) {
    const std::string command = "cd " + shellQuote(box().hostPath(folder)) + " && zip -q -r -y " +
                                shellQuote(box().hostPath(archive)) + " " + entries;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // An installer application whose program is a recording stand-in.
  void application(const std::string& folder, const std::string& name = kApplication) {
    const std::string contents = folder + "/" + name + "/Contents";
    box().writeFile(contents + "/Info.plist", "<plist>installer</plist>");
    box().writeFile(contents + "/MacOS/Lili",
                    standInScript(std::string(kRecords) + "/Lili", installsLogMeIn()), 0755);
  }

  // What the attacker runs, as nobody in nogroup, when a tool stand-in at
  // path reaches its turn; "$1" there is the path the tool was given last.
  void attackAt(const std::string& path, const std::string& attack) {
    box().writeScript("/tmp/attack.sh", attack);
    tool(path, StandInBehaviour().running("for last; do :; done\n"
                                          "setpriv --reuid=" +
                                          std::to_string(kAttacker) +
                                          " --regid=" + std::to_string(kGroup) +
                                          " --clear-groups /tmp/attack.sh \"$last\"\n"));
  }

  // Nothing of the victim changed, nothing secret reached the download
  // folder, none of the attacker's programs ran, the staging folder went.
  void expectNoHarm(const Sandbox::Result& result) {
    EXPECT_FALSE(result.timedOut());
    EXPECT_EQ(snapshot(box().hostPath(kVictim)), victimBefore_);
    for (const auto& entry : fs::recursive_directory_iterator(box().hostPath(kDownloadFolder))) {
      if (entry.is_regular_file() && !entry.is_symlink() && !victimItem(entry.path())) {
        EXPECT_THAT(readFile(entry.path().string()), Not(HasSubstr(kSecret))) << entry.path();
      }
    }
    EXPECT_THAT(result.standardOutput, Not(HasSubstr(kSecret)));
    EXPECT_THAT(installedBytes(), Not(HasSubstr(kSecret)));
    EXPECT_FALSE(box().exists(kPwned)) << box().readFile(kPwned).value_or("");
    EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
  }

  // A hard link at path to the victim's item: what any local user may
  // make of a root-only file on the same volume.
  void hardLink(const std::string& victimItem, const std::string& path) {
    ASSERT_EQ(::link(box().hostPath(victimItem).c_str(), box().hostPath(path).c_str()), 0)
        << std::strerror(errno);
  }
  // Whether the host path is one of the victim's own files under another
  // name, planted by the attacker.
  bool victimItem(const fs::path& hostPath) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(box().hostPath(kVictim))) {
      if (fs::equivalent(entry.path(), hostPath, error)) {
        return true;
      }
    }
    return false;
  }

  // ditto -xk runs the unpacker named ("python": kUnzip; the real ones of
  // support/ditto-unpacker.sh); any other ditto copies.
  void unpackWith(const std::string& unpacker) {
    box().writeFile("/usr/local/lib/unzip.py", kUnzip);
    box().writeFile("/usr/local/lib/unpacker", unpacker);
    box().writeFile("/usr/local/lib/ditto-unpacker.sh",
                    readFile(std::string(OSMI_TEST_SOURCE_DIR) + "/support/ditto-unpacker.sh"),
                    0755);
    tool("/usr/bin/ditto",
         StandInBehaviour().running("exec bash /usr/local/lib/ditto-unpacker.sh \"$@\"\n"));
  }

  // Back to the state of SetUp, for the next row of a table.
  void nextCase() {
    for (const char* path : {kRecords, "/tmp/installed", "/var/build", kPwned}) {
      box().remove(path);
    }
    for (const auto& name : box().list(kDownloadFolder)) {
      box().remove(download(name));
    }
    agent().writeConfig("2A");
  }

  std::map<std::string, std::string> victimBefore_;
};

// The archive cases, with each real unpacker behind ditto beside the
// naive one: Info-ZIP's unzip, libarchive's bsdtar reading the file and
// reading a pipe.
class ArchiveUnpacker : public InstallAttack, public ::testing::WithParamInterface<const char*> {
 protected:
  // False, with the test skipped, when the unpacker is not installed.
  bool unpackWithParameter() {
    const std::string unpacker = GetParam();
    const std::string program = unpacker == "python"  ? "python3"
                                : unpacker == "unzip" ? "unzip"
                                                      : "bsdtar";
    if (std::system(("command -v " + program + " > /dev/null").c_str()) != 0) {
      return false;
    }
    unpackWith(unpacker);
    return true;
  }
  // A reader in one pass learns no modes from archives without
  // libarchive's own field: the installer program it writes cannot run,
  // so what it unpacks is not installed.
  bool learnsModes() const { return std::string(GetParam()) != "bsdtar-pipe"; }
};

INSTANTIATE_TEST_SUITE_P(Unpackers, ArchiveUnpacker,
                         ::testing::Values("python", "unzip", "bsdtar-file", "bsdtar-pipe"),
                         [](const ::testing::TestParamInfo<const char*>& parameter) {
                           std::string name = parameter.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST_F(InstallAttack, SwapBetweenCheckAndRunChangesNothing) {
  struct Case {
    const char* name;
    std::function<void()> download;
    // Replaces the item at "$1" with the attacker's own.
    std::string swap;
  };
  const Case cases[] = {
      {"package", [this] { box().writeFile(download("LogMeIn.pkg"), "signed package"); },
       "rm -f \"$1\" && echo 'id -u > /tmp/pwned' > \"$1\""},
      {"application", [this] { application(kDownloadFolder); },
       "mv \"$1\" \"$1.moved\" && mkdir -p \"$1/Contents/MacOS\" &&\n"
       "  printf '#!/bin/sh\\nid -u >> /tmp/pwned\\n' > \"$1/Contents/MacOS/Lili\" &&\n"
       "  chmod 755 \"$1/Contents/MacOS/Lili\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    c.download();
    // While Gatekeeper judges the copy, the attacker swaps the original,
    // and tries the copy too.
    const std::string original =
        download(std::string(c.name) == "package" ? "LogMeIn.pkg" : kApplication);
    attackAt("/usr/sbin/spctl", "swap() {\n  " + c.swap + "\n}\nswap " + shellQuote(original) +
                                    "\nswap \"$1\" 2>/dev/null\n");
    const auto result = install();
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
    ASSERT_EQ(runsOf("/usr/sbin/spctl").size(), 1u);
    if (std::string(c.name) == "package") {
      EXPECT_EQ(installedBytes(), "signed package") << "the bytes that were checked";
    } else {
      const auto lili = runsOf("/Lili");
      ASSERT_EQ(lili.size(), 1u);
      EXPECT_TRUE(staged(lili[0].workingDirectory));
    }
    expectNoHarm(result);
    nextCase();
  }
}

// Gatekeeper accepts any Developer ID, and everything once its assessments
// are off (`spctl --master-disable`), as the spctl stand-in here does. Each
// row is what an attacker delivered; only LogMeIn's own signer runs, and
// LogMeIn stays as it was (its config.xml, which an installer that ran
// would rewrite).
TEST_F(InstallAttack, OnlyLogMeInsSignerRuns) {
  const std::string other = "ZZZZZ99999";
  const std::string team = platform::builtInInstallerTeam();
  struct Case {
    const char* name;
    std::function<void()> deliver;
    bool installs;
  };
  const Case cases[] = {
      {"another developer's package planted as LogMeIn.pkg",
       [&] {
         box().writeFile(download("LogMeIn.pkg"), "planted package");
         tool(platform::kPackageSignatureTool, packageSignedBy(other, "Other Maker"));
       },
       false},
      {"another developer's application in the archive",
       [&] {
         application("/var/build");
         zip("/var/build", "'" + std::string(kApplication) + "'", download("LogMeInInstaller.zip"));
         tool(platform::kCodeSignatureTool, applicationSignedBy(other));
       },
       false},
      {"an unsigned package",
       [&] {
         box().writeFile(download("LogMeIn.pkg"), "unsigned package");
         tool(platform::kPackageSignatureTool, packageUnsigned());
       },
       false},
      // pkgutil's report begins with the name, which then holds lines of
      // a report of LogMeIn's signature.
      {"another developer's package whose name carries LogMeIn's report",
       [&] {
         box().writeFile(download("LogMeIn\n   Status: signed by a developer certificate issued "
                                  "by Apple for distribution\n   Certificate Chain:\n    1. "
                                  "Developer ID Installer: LogMeIn, Inc. (" +
                                  team + ")\n.pkg"),
                         "planted package");
         tool(platform::kPackageSignatureTool, packageSignedBy(other, "Other Maker"));
       },
       false},
      {"LogMeIn's own package", [&] { box().writeFile(download("LogMeIn.pkg"), "pkg"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    agent().writeConfig("1F");
    c.deliver();
    const auto result = install();
    EXPECT_EQ(result.exitStatus, c.installs ? 0 : 1) << result.standardOutput;
    EXPECT_EQ(runsOf("/usr/sbin/installer").size(), c.installs ? 1u : 0u);
    EXPECT_TRUE(runsOf("/Lili").empty());
    const auto status = posts("/lmi/installstatus");
    ASSERT_EQ(status.size(), 1u);
    if (c.installs) {
      EXPECT_EQ(installedBytes(), "pkg");
      EXPECT_THAT(status[0].body,
                  HasSubstr("<numhostid>42</numhostid><proxy></proxy><status>success</status>"));
    } else {
      EXPECT_EQ(runsOf("/usr/sbin/spctl").size(), 1u) << "Gatekeeper accepted it";
      EXPECT_THAT(result.standardOutput,
                  HasSubstr("-[InstallLMI install]:installer not signed by the Developer ID of "
                            "team " +
                            team +
                            "\n-[InstallLMI install]:error verifying installer signature "
                            "path=" +
                            AgentLayout::kStagingParent + "/install."));
      EXPECT_EQ(installedBytes(), "");
      EXPECT_TRUE(runsOf("/usr/bin/defaults").empty());
      EXPECT_TRUE(runsOf("/usr/bin/xattr").empty());
      EXPECT_THAT(status[0].body,
                  HasSubstr("<numhostid>31</numhostid><proxy></proxy><status>failure</status>"));
    }
    expectNoHarm(result);
    signerTools(kRecords);
    nextCase();
  }
}

// Each row plants something in the download folder as the attacker would
// and shows what the run then did: refused with a line, or installed the
// legitimate archive's installer from staging.
TEST_F(InstallAttack, PlantedLinksAndFilesAreNeverFollowed) {
  const std::string v = kVictim;
  struct Case {
    const char* name;
    std::function<void()> plant;
    int exitStatus;
    std::string line;  // part of what install logs
    std::size_t installs;
    std::size_t lilis;
  };
  const Case cases[] = {
      {"package that is a link to a root-only package",
       [&] { box().makeSymlink(v + "/Root.pkg", download("LogMeIn.pkg")); }, 1,
       "refusing installer path=" + std::string(kDownloadFolder) + "/LogMeIn.pkg", 0, 0},
      {"application that is a link to a bundle elsewhere",
       [&] { box().makeSymlink(v + "/Other.app", download(kApplication)); }, 1,
       "refusing installer path=", 0, 0},
      {"bundle whose Contents is a link",
       [&] {
         box().makeSymlink(v + "/Other.app/Contents",
                           download(std::string(kApplication) + "/Contents"));
       },
       1, "/Contents is a link that leaves it or is not root's", 0, 0},
      {"bundle whose Info.plist is a link",
       [&] {
         application(kDownloadFolder);
         const std::string plist = download(std::string(kApplication) + "/Contents/Info.plist");
         box().remove(plist);
         box().makeSymlink(v + "/Other.app/Contents/Info.plist", plist);
       },
       1, "/Contents/Info.plist is a link that leaves it or is not root's", 0, 0},
      {"package that is a hard link to a root-only package",
       [&] { hardLink(v + "/Root.pkg", download("LogMeIn.pkg")); }, 1,
       "-[InstallLMI install]:refusing installer path=" + std::string(kDownloadFolder) +
           "/LogMeIn.pkg: it has more than one link\n",
       0, 0},
      {"archive that is a hard link to a root-only zip",
       [&] { hardLink(v + "/secret.zip", download("LogMeInInstaller.zip")); }, 1,
       "-[InstallLMI install]:refusing archive path=" + std::string(kDownloadFolder) +
           "/LogMeInInstaller.zip: it has more than one link\n",
       0, 0},
      {"archive that is a link to a root-only zip",
       [&] { box().makeSymlink(v + "/secret.zip", download("LogMeInInstaller.zip")); }, 1,
       "refusing archive path=", 0, 0},
      {"archive that is a FIFO",
       [this] {
         ASSERT_EQ(::mkfifo(box().hostPath(download("LogMeInInstaller.zip")).c_str(), 0664), 0);
       },
       1, "-[InstallLMI install]:refusing archive path=", 0, 0},
      {"a link under the name of the archive's package",
       [&] {
         box().writeFile("/var/build/LogMeIn.pkg", "archived package");
         zip("/var/build", "LogMeIn.pkg", download("LogMeInInstaller.zip"));
         box().makeSymlink(v + "/target", download("LogMeIn.pkg"));
       },
       0, "-[InstallLMI install]:install path ", 1, 0},
      {"a link under the name of the archive's application",
       [&] {
         application("/var/build");
         zip("/var/build", "'" + std::string(kApplication) + "'", download("LogMeInInstaller.zip"));
         box().makeSymlink(v + "/folder", download(kApplication));
       },
       0, "-[InstallLMI install]:install path ", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    c.plant();
    const auto started = std::chrono::steady_clock::now();
    const auto result = install();
    EXPECT_LT(std::chrono::steady_clock::now() - started, scaledLimit(std::chrono::seconds(60)));
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardOutput;
    EXPECT_THAT(result.standardOutput, HasSubstr(c.line));
    EXPECT_EQ(runsOf("/usr/sbin/installer").size(), c.installs);
    EXPECT_EQ(runsOf("/Lili").size(), c.lilis);
    if (c.installs == 1) {
      EXPECT_EQ(installedBytes(), "archived package");
    }
    if (c.exitStatus != 0) {
      EXPECT_TRUE(runsOf("/usr/sbin/spctl").empty()) << "refused before anything was judged";
      EXPECT_TRUE(runsOf("/usr/bin/defaults").empty());
      EXPECT_TRUE(runsOf("/usr/bin/xattr").empty());
    }
    expectNoHarm(result);
    nextCase();
  }
}

// Archives whose entries would be written outside the unpack folder are
// refused before they are unpacked; an application with relative links in
// its frameworks still unpacks and installs. The unpacking tool here
// writes names as stored, so a check that let an entry through would show
// in /etc.
TEST_P(ArchiveUnpacker, ArchiveEntriesStayInTheUnpackFolder) {
  if (!unpackWithParameter()) {
    GTEST_SKIP() << GetParam() << " is not installed (packages unzip, libarchive-tools)";
  }
  const std::string climb = "../../../../../../../../etc/x";
  // Python lines that add entries to the archive z; link(name, target,
  // system) adds a link entry as made on that system (Unix unless given).
  struct Case {
    const char* name;
    std::string entries;
    int exitStatus;
    std::string line;  // part of what install logs
  };
  const Case cases[] = {
      {"an entry that climbs out",
       "z.writestr('LogMeIn.pkg', 'pkg')\nz.writestr('" + climb + "', 'pwned')\n", 1,
       "-[InstallLMI install]:refusing archive path=" + download("LogMeInInstaller.zip") +
           ": entry " + climb + " has a \"..\" component\n"},
      {"a file entry under a link entry",
       "link('d', '/etc')\nz.writestr('d/x', 'pwned')\nz.writestr('LogMeIn.pkg', 'pkg')\n", 1,
       "-[InstallLMI install]:refusing archive path=" + download("LogMeInInstaller.zip") +
           ": entry d is a link to /etc, outside the folder\n"},
      // Each target is inside by its letters, but "d/.." really is the
      // folder above the unpack folder.
      {"a file entry under a link entry whose target reads as inside",
       "link('d', '.')\nlink('e', 'd/..')\nz.writestr('e/x', 'pwned')\n"
       "z.writestr('LogMeIn.pkg', 'pkg')\n",
       1,
       "-[InstallLMI install]:refusing archive path=" + download("LogMeInInstaller.zip") +
           ": entry e is a link to d/.., outside the folder\n"},
      // Unzip tools make a link of an entry with a link's mode from VMS,
      // Atari, BeOS and AtheOS too, not only from Unix.
      {"a file entry under a link entry made on another system",
       "link('d', '/etc', 5)\nz.writestr('d/x', 'pwned')\nz.writestr('LogMeIn.pkg', 'pkg')\n", 1,
       "-[InstallLMI install]:refusing archive path=" + download("LogMeInInstaller.zip") +
           ": entry d is a link to /etc, outside the folder\n"},
      {"an application with relative links in its frameworks",
       "app = '" + std::string(kApplication) +
           "/Contents/'\n"
           "z.writestr(app + 'Info.plist', '<plist>installer</plist>')\n"
           "program = zipfile.ZipInfo(app + 'MacOS/Lili')\n"
           "program.external_attr = 0o100755 << 16\n"
           "z.writestr(program, open(lili, 'rb').read())\n"
           "kit = app + 'Frameworks/Kit.framework/'\n"
           "z.writestr(kit + 'Versions/A/Kit', 'library')\n"
           "link(kit + 'Versions/Current', 'A')\n"
           "link(kit + 'Kit', 'Versions/Current/Kit')\n",
       0, "-[InstallLMI install]:install path "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    const std::string lili = box().hostPath("/var/build/Lili");
    box().writeFile("/var/build/Lili",
                    standInScript(std::string(kRecords) + "/Lili", installsLogMeIn()), 0755);
    box().writeFile(
        "/var/build/make.py",
        "import sys, zipfile\n"
        "lili = " +
            shellQuote(lili) +
            "\n"
            "def link(name, target, system=3):\n"
            "    info = zipfile.ZipInfo(name)\n"
            "    info.create_system = system\n"
            "    info.external_attr = 0o120777 << 16\n"
            "    z.writestr(info, target)\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n" +
            [&] {
              std::string indented;
              std::size_t start = 0;
              while (start < c.entries.size()) {
                const std::size_t end = c.entries.find('\n', start);
                indented += "    " + c.entries.substr(start, end - start + 1);
                start = end + 1;
              }
              return indented;
            }());
    const std::string command = "python3 " + shellQuote(box().hostPath("/var/build/make.py")) +
                                " " + shellQuote(box().hostPath(download("LogMeInInstaller.zip")));
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto etcBefore = box().list("/etc");

    const auto result = install();
    EXPECT_FALSE(box().exists("/etc/x"));
    EXPECT_EQ(box().list("/etc"), etcBefore);
    if (c.exitStatus != 0) {
      EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardOutput;
      EXPECT_THAT(result.standardOutput, HasSubstr(c.line));
      EXPECT_TRUE(runsOf("/usr/bin/ditto").empty()) << "refused before anything was unpacked";
      EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
    } else if (!learnsModes()) {
      EXPECT_EQ(runsOf("/usr/bin/ditto").size(), 1u);
    } else {
      EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardOutput;
      EXPECT_THAT(result.standardOutput, HasSubstr(c.line));
      const auto runs = runsOf("/Lili");
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_TRUE(staged(runs[0].workingDirectory)) << runs[0].workingDirectory;
    }
    expectNoHarm(result);
    nextCase();
  }
}

// Every name that an unzip tool may take for an entry is judged, and links
// are followed through the archive's own links: the attacks are refused
// before anything is unpacked, by a tool that would have written /etc/x.
// Archives as macOS and other systems' tools make them still install.
TEST_P(ArchiveUnpacker, ArchiveNamesAndLinksAreJudgedAsTheToolWritesThem) {
  if (!unpackWithParameter()) {
    GTEST_SKIP() << GetParam() << " is not installed (packages unzip, libarchive-tools)";
  }
  const std::string nfc = "Lisez-moi \xC3\xA9.rtf";
  const std::string nfd = "Lisez-moi e\xCC\x81.rtf";
  const std::string refusing =
      "-[InstallLMI install]:refusing archive path=" + download("LogMeInInstaller.zip") + ": ";
  ZipItem hidden = zipFile("x", "pwned");
  hidden.centralUnicodePath = ZipUnicodePath{"../../../../../../../../etc/x", {}};
  // c/l1 is the unpack folder, c/l2 its parent, and so on up to "/".
  std::vector<ZipItem> climb = {zipFile("LogMeIn.pkg", "pkg"), zipLink("c/l1", "..")};
  for (int i = 2; i <= 12; ++i) {
    climb.push_back(zipLink("c/l" + std::to_string(i), "l" + std::to_string(i - 1) + "/.."));
  }
  climb.push_back(zipLink("c/out", "l12/etc"));
  climb.push_back(zipFile("c/out/x", "pwned"));
  // A tool reads as many bytes as the entry's own header gives and makes
  // the link of as many as the uncompressed size says.
  ZipItem cut = zipLink("l", "...");
  cut.localSizes = 2;
  ZipItem decomposed = zipFile(nfd, "{\\rtf1}");
  decomposed.utf8Flag = true;
  ZipItem codePage = zipFile("caf\x82.txt", "text");
  codePage.centralUnicodePath = ZipUnicodePath{"caf\xC3\xA9.txt", {}};
  codePage.localUnicodePath = codePage.centralUnicodePath;
  const std::string app = std::string(kApplication) + "/Contents/";
  const std::string kit = app + "Frameworks/Kit.framework/";
  ZipItem program = zipFile(app + "MacOS/Lili",
                            standInScript(std::string(kRecords) + "/Lili", installsLogMeIn()));
  program.mode = S_IFREG | 0755;
  // Entries that a reader in one pass or a reader of every record meets,
  // and the directory's count does not list.
  ZipEnd uncounted;
  uncounted.uncounted = {zipLink("d", "/etc"), zipFile("d/x", "pwned")};
  ZipItem between = zipFile("LogMeIn.pkg", "pkg");
  between.before = zipArchiveBytes({zipLink("d", "/etc"), zipFile("d/x", "pwned")});
  ZipItem early = zipFile("LogMeIn.pkg", "pkg");
  early.deflated = true;
  {
    ZipItem plain = early;
    const std::string one = zipArchiveBytes({plain});
    early.stored =
        one.substr(30 + plain.name.size(), one.find("PK\x01\x02") - 30 - plain.name.size()) +
        zipArchiveBytes({zipLink("d", "/etc"), zipFile("d/x", "pwned")});
  }
  // libarchive's own field makes a file entry a link for bsdtar.
  ZipItem madeLink = zipFile("d", "/etc");
  madeLink.localExtra =
      zipExtraField(0x6c78, std::string("\x05\x14\x03", 3) + std::string("\x00\x00\xFF\xA1", 4));
  // libarchive reads a Unicode Path field of any version.
  ZipItem versionZero = zipLink("d/d/d/d/d/d/d/d/L", "../../../../../../../..");
  versionZero.centralExtra = zipUnicodePathField("L", versionZero.name, 0);
  std::vector<ZipItem> zip64App = {zipFile(app + "Info.plist", "<plist>installer</plist>"), program,
                                   zipFile(kit + "Versions/A/Kit", "library"),
                                   zipLink(kit + "Versions/Current", "A"),
                                   zipLink(kit + "Kit", "Versions/Current/Kit")};
  for (ZipItem& item : zip64App) {
    item.zip64 = true;
  }
  zip64App.back().deflated = zip64App.back().sizesFollow = true;
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    std::string line;  // part of what install logs; empty: it installs
    // The archive's bytes in place of the items', when not empty.
    std::string bytes = {};
  };
  const Case cases[] = {
      {"a second directory that a tool reads shifted by the gap before the end record",
       {},
       refusing + "it has no readable central directory\n",
       zipArchiveWithHiddenDirectory(
           {zipFile("LogMeIn.pkg", std::string(200, 'p')), zipFile(std::string(29, 'a'))},
           {zipFile("LogMeIn.pkg", "pkg"), zipFile("../../../../../../../../etc/x", "pwned")})},
      {"a climbing name in the central Unicode Path",
       {zipFile("LogMeIn.pkg", "pkg"), hidden},
       refusing + "entry ../../../../../../../../etc/x has a \"..\" component\n"},
      {"a link whose size cuts its target short to \"..\"",
       {zipFile("LogMeIn.pkg", "pkg"), cut},
       refusing + "entry l has sizes in its entry header other than the central ones\n"},
      {"links that climb out one step at a time", climb,
       refusing + "entry c/l2 is a link to l1/.., outside the folder\n"},
      {"a central record that the end record does not count",
       {},
       refusing + "it has more central records than its end record counts\n",
       zipArchiveBytes({zipFile("LogMeIn.pkg", "pkg")}, uncounted)},
      {"entries in the bytes before the first one",
       {between, zipFile("x")},
       refusing + "it has bytes that no entry holds\n"},
      {"entries after a deflate stream that ends early",
       {early},
       refusing + "entry LogMeIn.pkg has deflated data that does not end at its size\n"},
      {"libarchive's field that makes a file a link",
       {zipFile("LogMeIn.pkg", "pkg"), madeLink, zipFile("d/x", "pwned")},
       refusing + "entry d has an extra field that gives it another kind or mode\n"},
      {"a deep link named at the top by a Unicode Path field of version 0",
       {zipFile("LogMeIn.pkg", "pkg"), versionZero},
       refusing + "entry d/d/d/d/d/d/d/d/L has another name, L, for another place\n"},
      {"an application whose links have Zip64 sizes", zip64App, ""},
      {"a package beside decomposed names", {zipFile("LogMeIn.pkg", "pkg"), decomposed}, ""},
      {"a package beside a code page 437 name whose Unicode Path agrees",
       {zipFile("LogMeIn.pkg", "pkg"), codePage},
       ""},
      {"an application whose framework has a non-ASCII name beside its links",
       {zipFile(app + "Info.plist", "<plist>installer</plist>"), program,
        zipFile(kit + "Versions/A/Kit", "library"),
        zipFile(kit + "Versions/A/Resources/" + nfd, "{\\rtf1}"),
        zipLink(kit + "Versions/Current", "A"), zipLink(kit + "Kit", "Versions/Current/Kit"),
        zipLink(kit + "Resources", "Versions/Current/Resources"), zipFile(kit + nfc, "{\\rtf1}")},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    if (c.bytes.empty()) {
      writeZipArchive(box().hostPath(download("LogMeInInstaller.zip")), c.items);
    } else {
      writeFile(box().hostPath(download("LogMeInInstaller.zip")), c.bytes);
    }
    const auto etcBefore = box().list("/etc");

    const auto result = install();
    EXPECT_FALSE(box().exists("/etc/x"));
    EXPECT_EQ(box().list("/etc"), etcBefore);
    if (!c.line.empty()) {
      EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
      EXPECT_THAT(result.standardOutput, HasSubstr(c.line));
      EXPECT_TRUE(runsOf("/usr/bin/ditto").empty()) << "refused before anything was unpacked";
      EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
    } else if (!learnsModes()) {
      EXPECT_EQ(runsOf("/usr/bin/ditto").size(), 1u);
    } else {
      EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
      EXPECT_EQ(runsOf("/usr/sbin/installer").size() + runsOf("/Lili").size(), 1u);
    }
    expectNoHarm(result);
    nextCase();
  }
}

// A "deployinfo.txt" that is a hard link to a root-only file counts as
// missing: its text reaches no command line, where every local user could
// read it, and the installer still runs with the empty value.
TEST_F(InstallAttack, HardLinkedDeployInfoIsNotRead) {
  application(kDownloadFolder);
  hardLink(std::string(kVictim) + "/target", download("deployinfo.txt"));

  const auto result = install();
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
  const auto xattr = runsOf("/usr/bin/xattr");
  ASSERT_EQ(xattr.size(), 1u);
  EXPECT_EQ(xattr[0].arguments.at(2), "");
  ASSERT_EQ(runsOf("/Lili").size(), 1u);
  for (const char* tool : {"/usr/bin/xattr", "/Lili", "/usr/sbin/spctl", "/usr/bin/defaults"}) {
    for (const auto& run : runsOf(tool)) {
      for (const auto& argument : run.arguments) {
        EXPECT_THAT(argument, Not(HasSubstr(kSecret))) << tool;
      }
      EXPECT_THAT(run.standardInput, Not(HasSubstr(kSecret))) << tool;
    }
  }
  EXPECT_THAT(box().readFile(kLogFile).value_or(""), Not(HasSubstr(kSecret)));
  expectNoHarm(result);
}

// A download a byte past the shipped copy limit (512 MiB), sparse so that
// it costs nothing here, is refused before it is copied or checked.
TEST_F(InstallAttack, DownloadsPastTheCopyLimitAreRefused) {
  constexpr off_t kPastTheLimit = (off_t{512} << 20) + 1;
  struct Case {
    const char* file;
    std::string line;
  };
  const Case cases[] = {
      {"LogMeIn.pkg", "-[InstallLMI install]:error staging installer path="},
      {"LogMeInInstaller.zip", "-[InstallLMI install]:error staging archive path="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    allowInstall();
    box().writeFile(download(c.file), "");
    ASSERT_EQ(::truncate(box().hostPath(download(c.file)).c_str(), kPastTheLimit), 0);

    const auto result = install();

    EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
    EXPECT_THAT(result.standardOutput, HasSubstr(c.line + download(c.file) + "\n"));
    EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
    EXPECT_TRUE(runsOf("/usr/bin/ditto").empty());
    EXPECT_TRUE(runsOf("/usr/sbin/spctl").empty());
    expectNoHarm(result);
    nextCase();
  }
}

// What the agent downloads for real still installs, from staging: a
// package, an application with "7009" and relative links inside its
// frameworks, and archives holding either.
TEST_F(InstallAttack, LegitimateInstallersStillInstall) {
  auto frameworks = [this](const std::string& folder) {
    application(folder);
    const std::string kit = folder + "/" + kApplication + "/Contents/Frameworks/Kit.framework";
    box().writeFile(kit + "/Versions/A/Kit", "library");
    box().makeSymlink("A", kit + "/Versions/Current");
    box().makeSymlink("Versions/Current/Kit", kit + "/Kit");
  };
  struct Case {
    const char* name;
    std::function<void()> download;
    bool application;
  };
  const Case cases[] = {
      {"package", [this] { box().writeFile(download("LogMeIn.pkg"), "pkg"); }, false},
      {"application", [&] { frameworks(kDownloadFolder); }, true},
      {"archive with a package",
       [this] {
         box().writeFile("/var/build/LogMeIn.pkg", "pkg");
         zip("/var/build", "LogMeIn.pkg", download("LogMeInInstaller-x.zip"));
       },
       false},
      {"archive with an application",
       [&] {
         frameworks("/var/build");
         zip("/var/build", "'" + std::string(kApplication) + "'",
             download("LogMeInInstaller-x.zip"));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    c.download();
    const auto result = install();
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
    if (c.application) {
      const auto lili = runsOf("/Lili");
      ASSERT_EQ(lili.size(), 1u);
      EXPECT_TRUE(staged(lili[0].workingDirectory)) << lili[0].workingDirectory;
      const auto defaults = runsOf("/usr/bin/defaults");
      ASSERT_EQ(defaults.size(), 1u);
      EXPECT_EQ(defaults[0].arguments.at(1),
                lili[0].workingDirectory + "/" + kApplication + "/Contents/Info");
    } else {
      EXPECT_EQ(installedBytes(), "pkg");
    }
    expectNoHarm(result);
    nextCase();
  }
}

// An installer application downloaded as another user keeps its owner in
// the copy; it installs, and what runs is root's with no setuid or setgid
// bit left: the copy is given to root in staging, where nobody else can
// reach it.
TEST_F(InstallAttack, BundleOfAnotherUserIsGivenToRootAndInstalls) {
  const std::string contents = download(kApplication) + "/Contents";
  box().writeFile(contents + "/Info.plist", "<plist>installer</plist>");
  StandInBehaviour lili = installsLogMeIn();
  lili.script = "stat -c '%u %g %a' \"$0\" > /tmp/lili.owner\n" + lili.script;
  box().writeFile(contents + "/MacOS/Lili", standInScript(std::string(kRecords) + "/Lili", lili),
                  0755);
  for (const auto& entry :
       fs::recursive_directory_iterator(box().hostPath(download(kApplication)))) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kAttacker, kGroup), 0);
  }
  ASSERT_EQ(::lchown(box().hostPath(download(kApplication)).c_str(), kAttacker, kGroup), 0);
  ASSERT_EQ(::chmod(box().hostPath(contents + "/MacOS/Lili").c_str(), 06755), 0);

  const auto result = install();

  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
  EXPECT_THAT(result.standardOutput, Not(HasSubstr("is not root's")));
  ASSERT_EQ(runsOf("/Lili").size(), 1u);
  EXPECT_EQ(box().readFile("/tmp/lili.owner"), "0 0 755\n");
  expectNoHarm(result);
}

// LogMeIn is installed, and its new installer was downloaded as it is (no
// archive) into the folder that the uninstall step clears.
TEST_F(InstallAttack, ReinstallFromABarePackageKeepsItsInstaller) {
  const std::string downloads = "/opt/local/share/osmira_mac/downloads";
  PlistText root = settings(7, server.baseURL());
  root.xml.replace(root.xml.find("<string>download</string>"), 25, "<string>downloads</string>");
  writeSettings(root);
  box().makeDirectory(downloads, 0775);
  share(downloads);
  box().writeScript("/Library/Application Support/LogMeIn/uninstaller.sh",
                    "rm -rf '/Library/Application Support/LogMeIn'\n");
  box().writeFile(downloads + "/LogMeIn.pkg", "pkg");

  const auto result = install();
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
  EXPECT_THAT(result.standardOutput, HasSubstr("-[UninstallLMI unInstall]:Removing install file"));
  EXPECT_EQ(installedBytes(), "pkg");
  EXPECT_TRUE(box().exists(kConfig)) << "LogMeIn is back";
  const auto status = posts("/lmi/installstatus");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_THAT(status[0].body, HasSubstr("<status>success</status>"));
  expectNoHarm(result);
}

TEST_F(InstallAttack, NothingToInstallIsReportedAsAFailure) {
  const auto result = install();
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
  EXPECT_THAT(result.standardOutput,
              HasSubstr(std::string("-[InstallLMI install]:no installer file found in ") +
                        kDownloadFolder + "\n"));
  const auto status = posts("/lmi/installstatus");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_THAT(status[0].body, HasSubstr("<status>failure</status>"));
}

// A small archive that unpacks to more than a staging copy may hold is
// refused before it is unpacked; an unpacking tool that writes more than
// its archive says is stopped, its output removed, and nothing is
// installed.
TEST_F(InstallAttack, ZipBombIsStopped) {
  struct Case {
    const char* name;
    std::string content;  // of the file zipped
    std::string ditto;    // what the unpacking tool does
    std::string line;
  };
  const Case cases[] = {
      {"an archive that unpacks to 600 MiB", "", dittoThatCopies().script,
       "-[InstallLMI install]:refusing archive path=" + download("LogMeInInstaller.zip") +
           ": it unpacks to more than 536870912 bytes\n"},
      {"a tool that writes 600 MiB", "pkg",
       "for last; do :; done\nhead -c 629145600 /dev/zero > \"$last/zeros\"\n",
       "-[InstallLMI install]:unzipping stopped: more than 536870912 bytes written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    box().writeFile("/var/build/zeros", c.content);
    if (c.content.empty()) {
      ASSERT_EQ(::truncate(box().hostPath("/var/build/zeros").c_str(), 600ll << 20), 0);
    }
    zip("/var/build", "zeros", download("LogMeInInstaller.zip"));
    box().remove("/var/build");
    tool("/usr/bin/ditto", StandInBehaviour().running(c.ditto));

    const auto result = install();
    EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
    EXPECT_THAT(result.standardOutput, HasSubstr(c.line));
    EXPECT_EQ(box().list(kDownloadFolder), std::vector<std::string>{"LogMeInInstaller.zip"});
    EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
    expectNoHarm(result);
    nextCase();
  }
}

// Trees nested deeper than any installer, deeper too than a walk that
// holds a descriptor per level could follow: an archive that unpacks to one
// and a bundle of the attacker's own. The copy is stopped at the depth
// limit and removed from staging, however deep it went.
TEST_F(InstallAttack, DeepTreesAreStoppedAndRemoved) {
  // A copy fast enough to write the whole tree between two measurements:
  // made beside, then moved in at once.
  tool("/usr/bin/ditto", StandInBehaviour().running(
                             "whole=/var/build/whole\n"
                             "mkdir -p /var/build || exit 1\n"
                             "if [ \"$1\" = -xk ]; then\n"
                             "  unzip -qq -o \"$2\" -d \"$whole\" && for item in \"$whole\"/*; do "
                             "mv \"$item\" \"$3/\"; done || exit 1\n"
                             "else\n"
                             "  cp -R -P -p \"$1\" \"$whole\" && mv \"$whole\" \"$2\" || exit 1\n"
                             "fi\n"));
  auto deepTree = [this](const std::string& top) {
    std::string deep = top;
    for (int i = 0; i < 300; ++i) {
      deep += "/d";
    }
    box().writeFile(deep + "/data", "data");
  };
  struct Case {
    const char* name;
    std::function<void()> download;
    std::string line;
  };
  const Case cases[] = {
      {"archive",
       [&] {
         deepTree("/var/build");
         box().writeFile("/var/build/LogMeIn.pkg", "pkg");
         zip("/var/build", "LogMeIn.pkg d", download("LogMeInInstaller.zip"));
       },
       "-[InstallLMI install]:unzipping stopped: more than 64 levels deep\n"},
      {"bundle",
       [&] {
         application(kDownloadFolder);
         deepTree(download(kApplication) + "/Contents/Resources");
         const std::string owner = std::to_string(kAttacker) + ":" + std::to_string(kGroup);
         const std::string command =
             "chown -R " + owner + " " + shellQuote(box().hostPath(download(kApplication)));
         ASSERT_EQ(std::system(command.c_str()), 0);
       },
       "-[InstallLMI install]:error staging installer path=" + download(kApplication) +
           ": more than 64 levels deep\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    c.download();
    const auto result = install();
    EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
    EXPECT_THAT(result.standardOutput, HasSubstr(c.line));
    EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
    EXPECT_TRUE(runsOf("/Lili").empty());
    EXPECT_TRUE(runsOf("/usr/sbin/spctl").empty());
    expectNoHarm(result);
    nextCase();
  }
}

// Names in the download folder are the attacker's: every line that logs
// one shows its line feeds and carriage returns escaped, so none starts a
// line of the attacker's in the world-readable log.
TEST_F(InstallAttack, NamesCannotForgeLogLines) {
  const std::string forged = "-[InstallLMI install]:FORGED";
  const std::string shownFolder = kDownloadFolder;
  struct Case {
    const char* name;
    std::function<void()> plant;
    int exitStatus;
    std::vector<std::string> lineParts;  // all in what install logs
  };
  const Case cases[] = {
      {"package",
       [&] { box().writeFile(download("LogMeIn\n" + forged + ".pkg"), "pkg"); },
       0,
       {"-[InstallLMI install]:LMIInstallFileName=LogMeIn\\n" + forged +
        ".pkg path=" + shownFolder + "\n"}},
      {"package that is a link",
       [&] {
         box().makeSymlink(std::string(kVictim) + "/Root.pkg",
                           download("LogMeIn\r" + forged + ".pkg"));
       },
       1,
       {"-[InstallLMI install]:refusing installer path=" + shownFolder + "/LogMeIn\\x0D" + forged +
        ".pkg: not a plain file or folder\n"}},
      {"archive that is a FIFO",
       [&] {
         const std::string fifo = box().hostPath(download("LogMeInInstaller\n" + forged + ".zip"));
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0664), 0);
       },
       1,
       {"-[InstallLMI install]:zip file " + shownFolder + "/LogMeInInstaller\\n" + forged +
            ".zip\n",
        "-[InstallLMI install]:refusing archive path=" + shownFolder + "/LogMeInInstaller\\n" +
            forged + ".zip: not a plain file\n"}},
      {"application that Gatekeeper refuses",
       [&] {
         application(kDownloadFolder, "LogMeIn Installer\n" + forged + ".app");
         tool("/usr/sbin/spctl", StandInBehaviour().exitingWith(3));
       },
       1,
       {"-[InstallLMI install]:error verifying installer signature path=" +
            std::string(AgentLayout::kStagingParent) + "/install.",
        "/LogMeIn Installer\\n" + forged + ".app\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    c.plant();
    const auto result = install();
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardOutput;
    for (const auto& part : c.lineParts) {
      EXPECT_THAT(result.standardOutput, HasSubstr(part));
    }
    const std::string log = box().readFile(kLogFile).value_or("");
    for (const std::string& text : {result.standardOutput, log}) {
      EXPECT_THAT(text, Not(HasSubstr("\n" + forged)));
      EXPECT_THAT(text, Not(HasSubstr("\r" + forged)));
    }
    expectNoHarm(result);
    tool("/usr/sbin/spctl");
    nextCase();
  }
}

}  // namespace
}  // namespace osmi::testing
