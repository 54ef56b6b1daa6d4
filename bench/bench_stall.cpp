// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The window against everything from outside that could freeze it: each case
// drives the real TMetronomForm (offscreen) through its handlers, in a
// process of its own, and prints per operation the longest stall of the UI
// thread's event loop (the worst lateness of a 10 ms timer, from the
// operation's start until a second after it), its wall time and the peak
// memory, beside the targets: stall < 100 ms, import <= 3 s,
// start-up with the largest store <= 1 s, peak memory <= 3 x the input's
// size above the idle program (for inputs of 1 MiB or more).
//
//   bench_stall [--case ID]... [--quick] [--cap SECONDS] [--runs N]
//
// Cases (all by default; --case 4 selects 4a to 4d):
//   1   paste a name holding LF into the name field, then Enter
//   2   load an entry "-2147483648,8,120,0"
//   3   import 160,000 new names into a list of one
//   4a  import a file just under 16 MiB of 2.4 million tiny names (3 bytes,
//       empty values) into an empty store
//   4b  start-up (construct, show, first paint) with the names of 4a's file
//       stored (by the store's own import, outside the window)
//   4c  import one name of 15 MiB
//   4d  load a value of 16 MiB of commas
//   5   save, import, delete and start-up while another process holds the
//       store's write lock (and start-up under every lock) for 3 s
//   6   update check against 127.0.0.1 answering an endless chunked body,
//       and a 1 MiB page of deeply nested markup
//   7   import that meets a full disk (RLIMIT_FSIZE) midway
//   9   export to a writable file in a folder that is not writable, and to
//       a FIFO
//   11  start-up with the real synthesizer while PULSE_SERVER names a socket
//       that takes the connection and never answers
//   12  start-up with 10,000 saved names against none (medians of --runs)
// --quick divides the big inputs by ten. An operation still running after
// the cap (60 s by default) is reported "over cap" with what was known then.

#include "audio/sampled_synth_midi_output.h"
#include "child_process.h"
#include "core/error_report.h"
#include "hostile_http_server.h"
#include "stall_meter.h"
#include "stall_window.h"
#include "stats.h"
#include "store/configuration_store.h"
#include "store/registry_location.h"
#include "ui/widgets/fonts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <map>
#include <poll.h>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace bench;
namespace fs = std::filesystem;

namespace {

// The unit of the sizes below, widened to 64 bits before the shift so that products such as 16 *
// MiB are computed in 64 bits as well.
constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::int64_t ImportCap = 16 * MiB;
// The descriptor on which a child process reports to its parent. Case processes send their figures
// there and a lock holder its "held" line, while the parent reads the other end of the pipe, so
// reports stay apart from whatever a library prints to stdout or stderr.
constexpr int ResultFd = 3;

// --- Inputs -------------------------------------------------------------------

// The sizes of the big inputs; --quick divides them by ten.
struct Sizes {
    // The divisor applies to counts and byte sizes alike, in integer arithmetic. The parent and
    // the case process each build their own Sizes from the same --quick flag, so the names a case
    // prints agree with the files the parent wrote.
    explicit Sizes(bool quick)
        : divisor(quick ? 10 : 1) {}
    int divisor;
    // 160,000 names, or 16,000 with --quick.
    int newNames() const { return 160'000 / divisor; }
    // As many 3-byte names with empty values as fit under the import cap:
    // "ZELK15" CR LF, then 7 bytes per entry.
    std::int64_t tinyNames() const { return (ImportCap / divisor - 8 - 1) / 7; }
    // 15 MiB is 15,728,640 bytes. HugeName adds 21 bytes for the header, the line ends and the
    // value, so the file stays under ImportCap.
    std::int64_t hugeName() const { return 15 * MiB / divisor; }
    // The 64 bytes are taken off after the division: 16,777,152 commas in full and 1,677,657 with
    // --quick.
    std::int64_t hugeValue() const { return 16 * MiB / divisor - 64; }
    int fullDiskEntries() const { return 100'000 / divisor; }
    // How long another process holds the store's lock: not reduced.
    int holdMs() const { return 3000; }
};

// A value that varies with n but is the same for the same n: the first number runs from 1 to 7,
// the third from 20 to 300 and the last alternates between 0 and 1. For example, n = 9 gives
// "3,4,29,1" and n = 280 gives "1,4,300,0".
std::string Value(int n) {
    return std::to_string(n % 7 + 1) + ",4," + std::to_string(20 + n % 281) + "," +
           std::to_string(n % 2);
}

// Builds an import text with the header line and then two lines per entry, name and value. The
// running number keeps the names distinct, so each entry is a new one and none replaces another:
// prefix "Saved " and n = 0 give "Saved 0" with the value "1,4,20,0".
std::string NamedEntries(const std::string& prefix, int count) {
    std::string bytes = "ZELK15\r\n";
    for (int n = 0; n < count; ++n)
        bytes += prefix + std::to_string(n) + "\r\n" + Value(n) + "\r\n";
    return bytes;
}

// Bytes that stay distinct when names are compared without regard to case:
// ASCII without the capitals, the Windows-1250 signs that have no case and
// the small letters whose capitals the code page holds (but not ß and µ,
// whose capitals it lacks).
std::string CaselessAlphabet() {
    // The alphabet must not hold a byte twice, or TinyNames would produce equal names. It ends up
    // with 146 bytes: 68 from ASCII, 48 from the list and 30 from the last range. Space and
    // control characters are left out because the first range starts at 0x21.
    std::string alphabet;
    for (int b = 0x21; b <= 0x7E; ++b)
        if (b < 'A' || b > 'Z')
            alphabet += static_cast<char>(b);
    for (const int b : {0x80, 0x82, 0x84, 0x85, 0x86, 0x87, 0x89, 0x8B, 0x91, 0x92, 0x93, 0x94,
                        0x95, 0x96, 0x97, 0x99, 0x9B, 0xA2, 0xA4, 0xA6, 0xA7, 0xA8, 0xA9, 0xAB,
                        0xAC, 0xAE, 0xB0, 0xB1, 0xB2, 0xB4, 0xB6, 0xB7, 0xB8, 0xBB, 0xBD, 0xD7,
                        0xF7, 0xFF, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xB3, 0xB9, 0xBA, 0xBE, 0xBF})
        alphabet += static_cast<char>(b);
    // 0xF7 falls inside this range but is already in the list above, so it is skipped to keep the
    // bytes distinct.
    for (int b = 0xE0; b <= 0xFE; ++b)
        if (b != 0xF7)
            alphabet += static_cast<char>(b);
    return alphabet;
}

// Writes n as a three-digit number whose digits are bytes of the alphabet, which makes the names
// distinct without a lookup. With base 146, n = 0 uses the digits 0, 0, 0 and n = 147 the digits
// 0, 1, 1. Three digits give 3,112,136 names, enough for the 2,396,743 that Sizes asks for at full
// size.
std::string TinyNames(std::int64_t count) {
    const std::string alphabet = CaselessAlphabet();
    const auto base = static_cast<std::int64_t>(alphabet.size());
    // Beyond base cubed the first digit would index past the end of the alphabet. Shortening the
    // alphabet can therefore make the full-size case stop here.
    if (count > base * base * base)
        throw std::runtime_error("too many tiny names for the alphabet");
    std::string bytes = "ZELK15\r\n";
    // The length is known exactly: 8 bytes of header and 7 per entry. Reserving it avoids repeated
    // copying while a text of almost 16 MiB grows.
    bytes.reserve(static_cast<std::size_t>(8 + 7 * count));
    for (std::int64_t n = 0; n < count; ++n) {
        bytes += alphabet[static_cast<std::size_t>(n / (base * base))];
        bytes += alphabet[static_cast<std::size_t>(n / base % base)];
        bytes += alphabet[static_cast<std::size_t>(n % base)];
        // The first line end closes the name and the second closes an empty value, so an entry
        // takes 3 + 2 + 2 = 7 bytes, the figure Sizes::tinyNames divides by.
        bytes += "\r\n\r\n";
    }
    return bytes;
}

std::string HugeName(std::int64_t bytes) {
    return "ZELK15\r\n" + std::string(static_cast<std::size_t>(bytes), 'n') + "\r\n4,4,120,0\r\n";
}

// A page of exactly 1 MiB: the body, then elements opened inside each other
// and never closed.
std::string NestedPage() {
    // The opening text is 14 bytes and a tag 5, so 209,712 tags fit and bring the page to
    // 1,048,574 bytes. Two spaces then fill it to exactly 1 MiB, the input size that UpdateCheck
    // reports.
    std::string page = "<html><body>\r\n";
    while (page.size() + 5 <= static_cast<std::size_t>(MiB))
        page += "<div>";
    page.append(static_cast<std::size_t>(MiB) - page.size(), ' ');
    return page;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// Gives 0 for a file that is missing or cannot be examined instead of throwing. ImportOnFullDisk
// relies on this, as a "-wal" file need not exist beside the store.
std::int64_t FileSize(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// Puts a comma before each group of three digits, working from the right so that an insertion does
// not shift the positions still to come: "1234567" becomes "1234,567" and then "1,234,567". It is
// meant for n >= 0, since a minus sign would be counted as a digit.
std::string Count(std::int64_t n) {
    std::string digits = std::to_string(n);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// --- The case processes ----------------------------------------------------------

// Where a case process finds its inputs and keeps its stores.
struct Folder {
    std::string root;
    std::string program() const { return root + "/program"; }
    std::string input(const std::string& name) const { return root + "/" + name; }
    // A store of the case's own, removed first when fresh.
    std::string store(const std::string& name, bool fresh = true) const {
        // The layout must match Bench::prepareStore, which fills stores/<name>/registry.sqlite in
        // the parent before the case process asks for the same name with fresh set to false.
        const std::string path = root + "/stores/" + name + "/registry.sqlite";
        // The whole folder goes, not just the database, so that side files such as the "-wal" one
        // cannot survive beside a new database. A case whose store was prepared for it must pass
        // false, or it would delete its own input.
        if (fresh)
            fs::remove_all(root + "/stores/" + name);
        return path;
    }
};

// What a case function gets. The meter is a reference because RunCase owns the only one in the
// process, and it has to outlive the case.
struct Context {
    Folder folder;
    Sizes sizes;
    StallMeter& meter;
};

// Puts entries straight into the store without going through the form. Cases that want the entries
// in the list at start-up call it before createAndWaitPainted.
void Write(orv::Registry& registry, const std::vector<std::pair<std::string, std::string>>& saved) {
    const auto key = registry.openKey(orv::SavedConfigurationsKey);
    for (const auto& [name, value] : saved)
        key->writeString(name, value);
}

// An operation that runs one handler of the window, as the window runs its
// own (an error goes to its error report), and is done when it returns.
class Handler {
public:
    explicit Handler(StallWindow& window)
        : window_(window) {}
    StallMeter::Start operator()(void (orv::TMetronomForm::*handler)()) const {
        // The callable holds the window by reference and not the Handler, so it stays valid after
        // a temporary Handler is gone. The window itself must live until the measurement has
        // ended.
        return [&window = window_, handler](const std::function<void()>& done) {
            window.run([&window, handler] { (window.form().*handler)(); });
            // The operation counts as finished as soon as the handler returns. A handler that only
            // starts work to be completed later needs another kind of start, as UpdateCheck has.
            done();
        };
    }

private:
    StallWindow& window_;
};

// Unlike Handler, this does not call done itself but hands it to the window, which reports when
// its creation has finished.
StallMeter::Start StartUp(StallWindow& window) {
    return [&window](const std::function<void()>& done) { window.create(done); };
}

// The baseline for memory: Bench::run takes the peak of this operation and print subtracts it from
// the peaks of the others. It therefore uses an empty store and starts the window the same way as
// the start-up cases.
void Idle(Context& c) {
    StallWindow window({c.folder.store("idle"), c.folder.program()});
    c.meter.measure("idle program: start-up with no saved names", "baseline", 0, StartUp(window),
                    [&] { return window.seen(); });
}

void PasteNameWithLineFeed(Context& c) {
    StallWindow window({c.folder.store("1"), c.folder.program()});
    window.createAndWaitPainted();
    window.script({});
    // Declared outside the operation because the start writes it and the outcome reads it later.
    std::string pasted;
    c.meter.measure(
        "1 paste \"Line1<LF>Line2\" into the name field, Enter", "other", 11,
        [&](const std::function<void()>& done) {
            QLineEdit* field = window.nameField();
            QGuiApplication::clipboard()->setText(QStringLiteral("Line1\nLine2"));
            field->setFocus();
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            // Read between paste and Enter, since the handler behind Enter may change the field.
            // This shows what the field made of the line feed, while the outcome below looks at
            // what reached the store.
            pasted = field->text().toStdString();
            QTest::keyClick(field, Qt::Key_Return);
            done();
        },
        [&] {
            bool lineFeed = false;
            // Asks the store for its names and not the list on screen, because the question is
            // whether a name with a line feed was saved.
            for (const auto& name :
                 window.registry().openKey(orv::SavedConfigurationsKey)->valueNames())
                lineFeed = lineFeed || name.find('\n') != std::string::npos;
            return window.seen() + "; field held " + std::to_string(pasted.size()) +
                   " characters; " +
                   (lineFeed ? "a name with LF is stored" : "no name with LF stored");
        });
}

// The first number is the smallest 32-bit signed integer, whose negation does not fit into 32
// bits. The entry is written before the window exists, so that start-up lists it, and as the only
// one it is entry 0. The reported input size, 19, is the length of the value.
void LoadMostNegativeBeats(Context& c) {
    StallWindow window({c.folder.store("2"), c.folder.program()});
    Write(window.registry(), {{"Min", "-2147483648,8,120,0"}});
    window.createAndWaitPainted();
    window.script({});
    window.select(0);
    c.meter.measure("2 load \"-2147483648,8,120,0\"", "other", 19,
                    Handler(window)(&orv::TMetronomForm::MentesListaDblClick), [&] {
                        return window.seen() + "; time signature \"" +
                               window.form()
                                   .findChild<QLineEdit*>(QStringLiteral("UtemEdit"))
                                   ->text()
                                   .toStdString() +
                               "\"";
                    });
}

// Shared by the import cases. The file's size goes along as the input size, from which print
// derives the memory allowance, and the kind "import" selects the 3 s target. The number of stored
// entries in the outcome tells a complete import from one that was refused or cut short.
void Import(Context& c, StallWindow& window, const std::string& name, const std::string& file) {
    window.script({file});
    c.meter.measure(name, "import", FileSize(file),
                    Handler(window)(&orv::TMetronomForm::BetoltMenuClick), [&] {
                        return window.seen() + "; stored " +
                               Count(static_cast<std::int64_t>(window.storedCount()));
                    });
}

void ImportIntoListOfOne(Context& c) {
    StallWindow window({c.folder.store("3"), c.folder.program()});
    Write(window.registry(), {{"Existing", "4,4,120,0"}});
    window.createAndWaitPainted();
    Import(c, window, "3 import " + Count(c.sizes.newNames()) + " new names into a list of one",
           c.folder.input("new-names.zelk"));
}

void ImportTinyNames(Context& c) {
    StallWindow window({c.folder.store("4a"), c.folder.program()});
    window.createAndWaitPainted();
    Import(c, window, "4a import " + Count(c.sizes.tinyNames()) + " tiny names into an empty store",
           c.folder.input("tiny-names.zelk"));
}

void StartWithLargestStore(Context& c) {
    // The parent has filled this store in prepareStore, so it must not be removed here.
    const std::string store = c.folder.store("4b", false);
    StallWindow window({store, c.folder.program()});
    // The input size is that of the database file, not of the import file it came from, so the
    // memory allowance follows the store. The kind "large start-up" makes print apply the 1 s
    // target, which a plain "start-up" does not get.
    c.meter.measure("4b start-up with the " + Count(c.sizes.tinyNames()) + " names of 4a stored",
                    "large start-up", FileSize(store), StartUp(window), [&] {
                        return window.seen() + "; stored " +
                               Count(static_cast<std::int64_t>(window.storedCount()));
                    });
}

void ImportHugeName(Context& c) {
    StallWindow window({c.folder.store("4c"), c.folder.program()});
    window.createAndWaitPainted();
    Import(c, window, "4c import one name of " + Count(c.sizes.hugeName()) + " bytes",
           c.folder.input("huge-name.zelk"));
}

void LoadHugeValue(Context& c) {
    StallWindow window({c.folder.store("4d"), c.folder.program()});
    const std::string name = "4d load a value of " + Count(c.sizes.hugeValue()) + " commas";
    // The store may refuse a value this long. The case then still writes a line of figures that
    // gives the reason, so the report shows that nothing was measured instead of the case ending
    // with an exception.
    try {
        Write(window.registry(),
              {{"Commas", std::string(static_cast<std::size_t>(c.sizes.hugeValue()), ',')}});
    } catch (const std::exception& e) {
        OperationFigures figures;
        figures.name = name;
        figures.kind = "other";
        figures.outcome = std::string("not set up: the store refuses the value: ") + e.what();
        c.meter.write(figures);
        return;
    }
    window.createAndWaitPainted();
    window.script({});
    window.select(0);
    c.meter.measure(name, "other", c.sizes.hugeValue(),
                    Handler(window)(&orv::TMetronomForm::MentesListaDblClick),
                    [&] { return window.seen(); });
}

// Another process that holds the store's write lock (or every lock) from its
// start for a while, as another program on the same file would.
class LockHolder {
public:
    LockHolder(const std::string& database, bool exclusive, int holdMs) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) < 0)
            throw std::runtime_error("no pipe");
        // Runs this same program again in its --hold-lock role. A separate process is needed
        // because file locks taken by SQLite have to conflict between processes here. The order
        // and number of the arguments must match what main expects for that role.
        const std::vector<std::string> argv = {"/proc/self/exe", "--hold-lock", database,
                                               exclusive ? "exclusive" : "write",
                                               std::to_string(holdMs)};
        // The child gets the write end of the pipe. The parent closes its own copy right after, so
        // that a child that ends without reporting shows up as end of file at once and not only
        // after the wait of 10 s.
        process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{}, ends[1]);
        ::close(ends[1]);
        // The constructor returns only when the lock is known to be held or the attempt has
        // failed. Waiting for the report keeps the measured operation from starting before the
        // lock is taken. A timeout, an end of file or a text that does not begin with "h" leaves
        // held_ false.
        pollfd held{ends[0], POLLIN, 0};
        char line[8] = {};
        held_ =
            poll(&held, 1, 10'000) == 1 && ::read(ends[0], line, sizeof line) > 0 && line[0] == 'h';
        ::close(ends[0]);
    }
    // Waits for the holder to end, so that its lock is gone before the next operation on the same
    // store begins.
    ~LockHolder() { process_->wait(std::chrono::seconds(30)); }
    bool held() const { return held_; }

private:
    std::unique_ptr<ChildProcess> process_;
    bool held_ = false;
};

void UnderLock(Context& c, const std::string& database, bool exclusive, const std::string& name,
               const std::string& kind, const StallMeter::Start& start,
               const std::function<std::string()>& outcome) {
    // The holder lives until this function returns, so it covers the whole measurement. Its time
    // runs from the moment it took the lock, so the operation meets slightly less than the full
    // 3,000 ms.
    const LockHolder holder(database, exclusive, c.sizes.holdMs());
    const std::string held = name + " while another process holds " +
                             (exclusive ? "every lock " : "the write lock ") +
                             std::to_string(c.sizes.holdMs()) + " ms";
    // Measuring without the lock would give good figures for the wrong situation, so the operation
    // is reported as not set up.
    if (!holder.held()) {
        OperationFigures figures;
        figures.name = held;
        figures.kind = kind;
        figures.outcome = "not set up: the other process could not take the lock";
        c.meter.write(figures);
        return;
    }
    c.meter.measure(held, kind, 0, start, outcome);
}

// The operations share one store and run one after another, each under a new lock holder. The
// three entries written first give the later delete something to select, and the window stays open
// while the start-up runs create further windows on the same store.
void StoreLockedByAnotherProcess(Context& c) {
    const std::string store = c.folder.store("5");
    StallWindow window({store, c.folder.program()});
    Write(window.registry(), {{"Alpha", "4,4,120,0"}, {"Beta", "3,4,90,0"}, {"Gamma", "6,8,60,1"}});
    window.createAndWaitPainted();
    const Handler handler(window);
    const auto seen = [&] {
        return window.seen() + "; stored " + std::to_string(window.storedCount());
    };

    window.script({});
    window.nameField()->setText(QStringLiteral("Delta"));
    UnderLock(c, store, false, "5 save", "other", handler(&orv::TMetronomForm::MentesLabelClick),
              seen);
    window.script({c.folder.input("ten-names.zelk")});
    UnderLock(c, store, false, "5 import", "import", handler(&orv::TMetronomForm::BetoltMenuClick),
              seen);
    window.script({});
    window.select(0);
    UnderLock(c, store, false, "5 delete", "other", handler(&orv::TMetronomForm::TorlesMenuClick),
              seen);
    // The write lock still lets others read the store, while the exclusive lock is meant to keep
    // readers out as well. Start-up is measured against both, each time with a new window.
    for (const bool exclusive : {false, true}) {
        StallWindow other({store, c.folder.program()});
        UnderLock(c, store, exclusive, "5 start-up", "start-up", StartUp(other),
                  [&] { return other.seen(); });
    }
}

// The input size is given as 1 MiB for both kinds of answer. This reaches the limit from which
// print checks memory, so the check may use 3.0 MiB above the idle program.
void UpdateCheck(Context& c, const std::string& name, HostileHttpServer& server) {
    StallWindow window(
        {c.folder.store("6"), c.folder.program(), server.url("/metronom_update.php")});
    window.createAndWaitPainted();
    window.script({});
    c.meter.measure(
        name, "other", MiB,
        [&](const std::function<void()>& done) {
            // The check has ended when the link is back to idle.
            window.whenAsked(done);
            // The handler is started after done has been registered, so the end of the check finds
            // the callback in place even if it comes quickly.
            window.run([&] { window.form().NyelvLabelClick(); });
        },
        [&] { return window.seen() + "; the server sent " + Count(server.sent()) + " bytes"; });
}

void HostileUpdateAnswers(Context& c) {
    {
        // The inner scope ends this server before the next one starts, so that the endless sender
        // does not run on beside the second measurement.
        HostileHttpServer endless(HostileHttpServer::Answer::Endless);
        UpdateCheck(c, "6 update check, endless chunked answer", endless);
    }
    HostileHttpServer nested(HostileHttpServer::Answer::Page, NestedPage());
    UpdateCheck(c, "6 update check, 1 MiB page nested 200,000 deep", nested);
}

// Stands in for a full disk without filling one: the limit lets a file grow 262,144 bytes beyond
// what the larger of the database and its "-wal" file holds now. The names to import need far
// more, as their 23-byte prefix alone makes 2,300,000 bytes for 100,000 entries.
void ImportOnFullDisk(Context& c) {
    const std::string store = c.folder.store("7");
    StallWindow window({store, c.folder.program()});
    window.createAndWaitPainted();
    const std::int64_t limit =
        std::max(FileSize(store), FileSize(store + "-wal")) + std::int64_t{256} * 1024;
    // By default the signal sent when a file would pass the limit ends the process. With it
    // ignored, the write fails with an error instead, which is how a full disk appears to a
    // program.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit full = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    full.rlim_cur = static_cast<rlim_t>(limit);
    setrlimit(RLIMIT_FSIZE, &full);
    window.script({c.folder.input("full-disk.zelk")});
    const std::string file = c.folder.input("full-disk.zelk");
    c.meter.measure("7 import " + Count(c.sizes.fullDiskEntries()) + " names, files limited to " +
                        Count(limit) + " bytes",
                    "import", FileSize(file), Handler(window)(&orv::TMetronomForm::BetoltMenuClick),
                    [&] {
                        // The old limit is put back before the store is asked for its count, so
                        // that the outcome describes what the import left and is not disturbed by
                        // the limit itself. The figures are not affected either way, as they go to
                        // a pipe and the limit concerns file sizes.
                        setrlimit(RLIMIT_FSIZE, &old);
                        return window.seen() + "; stored " +
                               Count(static_cast<std::int64_t>(window.storedCount()));
                    });
}

// Writes to folders then follow their modes for this process also as root.
void ObeyFileModes() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of this interface passes 64 capability bits as two structures of 32 bits, so the
    // kernel needs room for both. The two capabilities cleared below have numbers under 32 and lie
    // in the first.
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    // These two let root pass over the permission bits of files and folders. Clearing them in the
    // effective set is enough for the modes to apply. For an ordinary user they are not set and
    // nothing changes. They are not restored, since this process runs no other case.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    syscall(SYS_capset, &header, data);
}

// Looks at the path without opening it, because opening a FIFO could itself block. It also does
// not follow a symbolic link, so it tells what now stands at the path, for instance whether an
// export has put a regular file in the FIFO's place.
std::string Kind(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "missing";
    if (S_ISFIFO(info.st_mode))
        return "still a FIFO";
    return "a regular file of " + Count(info.st_size) + " bytes";
}

// Two targets that tempt an export to hang or fail. In the first, the mode 0500 on the folder
// allows entering it but not creating or renaming files in it, while the file itself can be
// written. In the second, opening a FIFO for writing normally waits until some process opens it
// for reading, and none does here.
void ExportToAwkwardPlaces(Context& c) {
    StallWindow window({c.folder.store("9"), c.folder.program()});
    std::vector<std::pair<std::string, std::string>> saved;
    for (int n = 0; n < 10; ++n)
        saved.emplace_back("Saved " + std::to_string(n), Value(n));
    Write(window.registry(), saved);
    window.createAndWaitPainted();

    const std::string locked = c.folder.root + "/locked";
    const std::string target = locked + "/target.zelk";
    fs::create_directories(locked);
    // The file has to be made before the folder loses its write permission. Its old content of 3
    // bytes lets the size in the outcome show whether the export replaced it.
    WriteFile(target, "old");
    ::chmod(target.c_str(), 0600);
    ::chmod(locked.c_str(), 0500);
    // Called after the files are set up and before the first export, so that the folder's mode
    // also binds a process started as root.
    ObeyFileModes();
    const Handler handler(window);
    window.script({target});
    c.meter.measure("9 export to a writable file in a folder that is not writable", "other", 0,
                    handler(&orv::TMetronomForm::KimentMenuClick),
                    [&] { return window.seen() + "; the file is " + Kind(target); });

    const std::string fifo = c.folder.root + "/fifo.zelk";
    ::unlink(fifo.c_str());
    ::mkfifo(fifo.c_str(), 0600);
    window.script({fifo});
    c.meter.measure("9 export to a FIFO", "other", 0, handler(&orv::TMetronomForm::KimentMenuClick),
                    [&] { return window.seen() + "; the target is " + Kind(fifo); });
}

// Lists the states without a default branch, so that a compiler can warn when a state is added.
// The "?" after the switch serves only a value outside those listed.
const char* SearchText(orv::SampledSynthMidiOutput::Search search) {
    switch (search) {
    case orv::SampledSynthMidiOutput::Search::Closed:
        return "closed";
    case orv::SampledSynthMidiOutput::Search::Searching:
        return "still searching";
    case orv::SampledSynthMidiOutput::Search::Found:
        return "found";
    case orv::SampledSynthMidiOutput::Search::Silent:
        return "silent";
    }
    return "?";
}

void StartWithHangingSoundServer(Context& c) {
    // Declared before the window, which gets a pointer to it, so that it is destroyed after the
    // window. The environment variable that leads it to the silent socket is set by Bench::runCase
    // when it starts this process.
    orv::SampledSynthMidiOutput midi;
    StallWindow window({c.folder.store("11"), c.folder.program(), {}, &midi});
    c.meter.measure("11 start-up, sound server that never answers", "start-up", 0, StartUp(window),
                    [&] { return window.seen() + "; sound stream " + SearchText(midi.search()); });
}

// The argument only chooses the store and labels the figures. The number of names really stored is
// fixed in Bench::prepare, so the two 10,000s must be kept equal. Zero takes an empty store of its
// own and leaves the prepared one alone for the next run.
void StartWithSavedNames(Context& c, int names) {
    const std::string store = names ? c.folder.store("12", false) : c.folder.store("12-none");
    StallWindow window({store, c.folder.program()});
    c.meter.measure("12 start-up with " + Count(names) + " saved names", "start-up",
                    FileSize(store), StartUp(window), [&] { return window.seen(); });
}

int RunCase(const std::string& id, const std::string& root, bool quick, int capSeconds, int names) {
    // QApplication keeps references to argc and argv, so both must live as long as it does. That
    // is why they are locals declared before it, built by hand from a writable array and free of
    // the bench's own arguments.
    int argc = 1;
    char program[] = "bench_stall";
    char* argv[] = {program, nullptr};
    QApplication app(argc, argv);
    orv::LoadProgramFonts();
    StallMeter meter(ResultFd, std::chrono::seconds(capSeconds));
    Context c{{root}, Sizes(quick), meter};
    // Maps the case ids to their functions. "12" is handled apart because it needs the number of
    // names as well, and an id found in neither place ends the process with code 2, which the
    // parent reports as an abnormal end.
    const std::map<std::string, void (*)(Context&)> cases = {
        {"idle", Idle},
        {"1", PasteNameWithLineFeed},
        {"2", LoadMostNegativeBeats},
        {"3", ImportIntoListOfOne},
        {"4a", ImportTinyNames},
        {"4b", StartWithLargestStore},
        {"4c", ImportHugeName},
        {"4d", LoadHugeValue},
        {"5", StoreLockedByAnotherProcess},
        {"6", HostileUpdateAnswers},
        {"7", ImportOnFullDisk},
        {"9", ExportToAwkwardPlaces},
        {"11", StartWithHangingSoundServer},
    };
    if (id == "12") {
        StartWithSavedNames(c, names);
        return 0;
    }
    const auto found = cases.find(id);
    if (found == cases.end())
        return 2;
    found->second(c);
    return 0;
}

// Takes the store's write lock (or, exclusive, every lock) as another
// program would, says so on descriptor 3, keeps it for holdMs and lets it go.
int HoldLock(const std::string& database, bool exclusive, int holdMs) {
    sqlite3* db = nullptr;
    // With a write-ahead log, BEGIN EXCLUSIVE still lets other connections read, so the exclusive
    // locking mode is set as well, before the database is first read. The SELECT makes SQLite
    // really access the file. BEGIN IMMEDIATE takes the write lock at once instead of at the first
    // write.
    const char* take = exclusive ? "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                   "SELECT count(*) FROM sqlite_master"
                                 : "BEGIN IMMEDIATE";
    // Opened without permission to create, so a wrong path fails instead of making an empty
    // database. No busy timeout is set, so a lock that another connection holds also makes this
    // fail at once. The process then ends without "held", and LockHolder sees the pipe close.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, take, nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    if (::write(ResultFd, "held\n", 5) != 5)
        return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    // Nothing was changed, so the transaction is dropped. It exists only for its lock.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

// --- The bench ----------------------------------------------------------------

struct Options {
    std::vector<std::string> cases;
    bool quick = false;
    int capSeconds = 60;
    int runs = 5;
};

// Gives the order in which the cases run and print, whatever the order of the --case arguments.
const std::vector<std::string> AllCases = {"1", "2", "3", "4a", "4b", "4c", "4d",
                                           "5", "6", "7", "9",  "11", "12"};

bool Selected(const Options& options, const std::string& id) {
    if (options.cases.empty())
        return true;
    // Matches a full id, or one digit that stands for the ids made of it and a letter. So "4"
    // selects "4a" to "4d", but "1" does not select "11" or "12", because their second character
    // is not a letter. An id such as "4a" selects only itself.
    return std::any_of(options.cases.begin(), options.cases.end(), [&](const std::string& asked) {
        return asked == id || (asked.size() == 1 && id.size() == 2 && id[0] == asked[0] &&
                               std::isalpha(static_cast<unsigned char>(id[1])));
    });
}

// A socket that takes connections into its backlog and never answers them.
class HangingSocket {
public:
    explicit HangingSocket(const std::string& path) {
        // For a Unix stream socket the kernel completes a connection as soon as it is in the
        // backlog, without an accept. The client therefore sees itself connected and then waits
        // for an answer that nobody sends.
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must be shorter than the field, so that the zero the address was initialised
        // with remains behind it as terminator.
        if (fd_ < 0 || path.size() >= sizeof address.sun_path)
            throw std::runtime_error("cannot make a socket at " + path);
        std::copy(path.begin(), path.end(), address.sun_path);
        ::unlink(path.c_str());
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
            listen(fd_, 8) < 0)
            throw std::runtime_error("cannot listen at " + path);
    }
    ~HangingSocket() { ::close(fd_); }
    // The descriptor has one owner. A copy would close it a second time.
    HangingSocket(const HangingSocket&) = delete;
    HangingSocket& operator=(const HangingSocket&) = delete;

private:
    int fd_ = -1;
};

class Bench {
public:
    explicit Bench(Options options)
        : options_(std::move(options))
        , sizes_(options_.quick) {
        // mkdtemp replaces the six X in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/orvanto-bench-stall-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
        fs::create_directories(root_ + "/program");
        fs::create_directories(root_ + "/runtime");
        // The runtime folder is passed on as XDG_RUNTIME_DIR, which is expected to be accessible
        // to its owner only.
        fs::permissions(root_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(ORVANTO_SOURCE_DIR "/resources/language.lng",
                      root_ + "/program/language.lng");
    }
    ~Bench() {
        std::error_code error;
        // Case 9 leaves this folder without write permission, and an ordinary user could not
        // delete the file in it. If the case did not run, the folder is missing and the error is
        // ignored. Both calls use the error code form because a destructor must not throw.
        fs::permissions(root_ + "/locked", fs::perms::owner_all, fs::perm_options::replace, error);
        fs::remove_all(root_, error);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    void run() {
        std::printf("# bench_stall%s: cap %d s per operation; targets: stall < 100 ms, import <= "
                    "3 s, start-up with the largest store <= 1 s, peak <= 3 x input above idle\n",
                    options_.quick ? " --quick" : "", options_.capSeconds);
        // The idle program is measured first, even when --case names other cases, because print
        // needs idleKiB_ for each line. If it yields no figures, 0 is used and the "above idle"
        // column shows the full peak.
        const auto idle = runCase("idle");
        idleKiB_ = idle.empty() ? 0 : idle.front().peakKiB;
        print(idle);
        for (const auto& id : AllCases) {
            if (!Selected(options_, id))
                continue;
            prepare(id);
            if (id == "12")
                compareStartUps();
            else
                print(runCase(id));
        }
    }

private:
    std::string input(const std::string& name) const { return root_ + "/" + name; }

    // Writes what a case needs before its process starts. As the texts are generated here in the
    // parent, neither the time nor the memory for that enters the figures of the case.
    void prepare(const std::string& id) {
        if (id == "3")
            WriteFile(input("new-names.zelk"), NamedEntries("Imported ", sizes_.newNames()));
        // Both cases use the same file. 4b may be selected without 4a, so each makes sure that it
        // exists.
        if (id == "4a" || id == "4b")
            writeOnce("tiny-names.zelk", [&] { return TinyNames(sizes_.tinyNames()); });
        if (id == "4b")
            prepareStore("4b", input("tiny-names.zelk"));
        if (id == "4c")
            WriteFile(input("huge-name.zelk"), HugeName(sizes_.hugeName()));
        if (id == "5")
            WriteFile(input("ten-names.zelk"), NamedEntries("Imported ", 10));
        if (id == "7")
            WriteFile(input("full-disk.zelk"),
                      NamedEntries("Imported configuration ", sizes_.fullDiskEntries()));
        if (id == "12") {
            WriteFile(input("saved-names.zelk"), NamedEntries("Saved configuration ", 10'000));
            prepareStore("12", input("saved-names.zelk"));
        }
    }

    // Takes a function instead of the bytes, so that a text of almost 16 MiB is not generated
    // again when the file is already there.
    void writeOnce(const std::string& name, const std::function<std::string()>& bytes) {
        if (!fs::exists(input(name)))
            WriteFile(input(name), bytes());
    }

    // A store filled through the store's own import, outside the window.
    void prepareStore(const std::string& name, const std::string& file) {
        const std::string folder = root_ + "/stores/" + name;
        fs::remove_all(folder);
        const auto start = std::chrono::steady_clock::now();
        // The registry is local to this function, so it is closed before the case process opens
        // the same database.
        orv::SqliteRegistry registry(folder + "/registry.sqlite");
        orv::ConfigurationStore store(registry);
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        store.Import(bytes, true, [](const std::string&) {});
        std::printf(
            "# store for case %s: %s names imported by the store alone in %.1f s\n", name.c_str(),
            Count(static_cast<std::int64_t>(store.Names().size())).c_str(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::fflush(stdout);
    }

    // Runs one case in a child process and collects the figures it sends through the pipe. Lines
    // are kept as they arrive, so the operations that finished before a crash or a hang are still
    // returned. An empty result means that none was reported.
    std::vector<OperationFigures> runCase(const std::string& id, int names = 0) {
        std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                                "XDG_RUNTIME_DIR=" + root_ + "/runtime",
                                                "QT_LOGGING_RULES=qt.qpa.*=false"};
        std::unique_ptr<HangingSocket> server;
        if (id == "11") {
            // Must be listening before the child starts and stay open until it has ended, so it is
            // owned by this function and not by an inner block.
            server = std::make_unique<HangingSocket>(root_ + "/runtime/hanging-sound-server");
            environment.push_back("PULSE_SERVER=unix:" + root_ + "/runtime/hanging-sound-server");
        }
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) < 0)
            throw std::runtime_error("no pipe");
        // The positions must match what main reads: the cap is argument 4 and the number of names
        // argument 5. The optional --quick comes last, because main recognises it by the number of
        // arguments alone.
        std::vector<std::string> argv = {
            "/proc/self/exe",     "--run", id, root_, std::to_string(options_.capSeconds),
            std::to_string(names)};
        if (options_.quick)
            argv.emplace_back("--quick");
        ChildProcess child(argv, environment, ends[1]);
        ::close(ends[1]);
        // Five operations at most per process, each ended by its own cap.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(5 * options_.capSeconds + 60);
        std::string received;
        for (;;) {
            // The remaining time is computed anew in each round, so output that arrives in small
            // pieces does not extend the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{ends[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1)
                break;
            char buffer[4096];
            const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            // Zero means that the writing end has been closed, the normal end of a case.
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(ends[0]);
        std::vector<OperationFigures> figures;
        std::istringstream lines(received);
        for (std::string line; std::getline(lines, line);) {
            OperationFigures f;
            // A line that cannot be read as figures is skipped, for example one cut off when the
            // process was killed.
            if (ReadFigures(line, f))
                figures.push_back(f);
        }
        if (child.wait(std::chrono::seconds(10)) != 0)
            std::printf("# case %s: its process did not end normally (crashed, or killed at the "
                        "deadline); %zu operation(s) reported\n",
                        id.c_str(), figures.size());
        return figures;
    }

    // Prints one line per operation and judges it by its kind. The strings compared here are the
    // ones the cases pass to the meter, so a new spelling there would silently lose its target.
    void print(const std::vector<OperationFigures>& figures) const {
        for (const auto& f : figures) {
            std::string wall;
            if (f.kind == "import")
                wall = f.wallMs <= 3000 ? "(<= 3 s ok)" : "(<= 3 s MISS)";
            else if (f.kind == "large start-up")
                wall = f.wallMs <= 1000 ? "(<= 1 s ok)" : "(<= 1 s MISS)";
            // May be negative when an operation peaked below the idle program, which is why the
            // column is printed with a sign.
            const double above = double(f.peakKiB - idleKiB_) / 1024.0;
            std::string memory;
            if (f.inputBytes >= MiB) {
                // Three times the input, in MiB. The file of 4a gives about 48.0, and with
                // --quick, at 1,677,719 bytes, about 4.8. The comparison uses the exact values,
                // not the rounded ones printed.
                const double allowed = 3.0 * double(f.inputBytes) / double(MiB);
                char text[48];
                std::snprintf(text, sizeof text, "(<= %.1f %s)", allowed,
                              above <= allowed ? "ok" : "MISS");
                memory = text;
            }
            const char* stall = f.kind == "baseline" ? "" : f.stallMs < 100 ? "(ok)" : "(MISS)";
            std::printf("%-64s stall %9.1f ms %-6s wall %9.1f ms %-13s peak %7.1f MiB, %+8.1f "
                        "above idle %-16s %s%s\n",
                        f.name.c_str(), f.stallMs, stall, f.wallMs, wall.c_str(),
                        double(f.peakKiB) / 1024.0, above, memory.c_str(),
                        f.overCap ? "OVER CAP: " : "", f.outcome.c_str());
        }
        std::fflush(stdout);
    }

    // Compares start-up with and without saved names by the ratio of the medians, so that a single
    // slow run has little effect. Medians of 260 ms and 250 ms, for example, give 1.04 and pass
    // the limit of 1.2.
    void compareStartUps() {
        std::vector<double> none;
        std::vector<double> many;
        for (int run = 0; run < options_.runs; ++run) {
            // The two variants alternate within each run, so that a change in the machine's load
            // or caches affects both and not just one. Each start is a new process.
            for (const int names : {0, 10'000}) {
                const auto figures = runCase("12", names);
                // A run that reported nothing is left out of the medians, so the two lists may
                // differ in length.
                if (figures.empty())
                    continue;
                (names ? many : none).push_back(figures.front().wallMs);
                if (run == 0)
                    print(figures);
            }
        }
        if (none.empty() || many.empty())
            return;
        const double ratio = Median(many) / Median(none);
        std::printf("%-64s median %.1f / %.1f ms over %d runs: %.2f x (<= 1.2 x %s)\n",
                    "12 start-up with 10,000 saved names / with none", Median(many), Median(none),
                    options_.runs, ratio, ratio <= 1.2 ? "ok" : "MISS");
        std::fflush(stdout);
    }

    // Must stay declared before sizes_, because members are initialised in this order and sizes_
    // is built from options_.quick.
    Options options_;
    Sizes sizes_;
    std::string root_;
    long idleKiB_ = 0;
};

// Options take effect in the order given. --quick also sets the runs to 2, so a --runs placed
// after it replaces that number. An option without its value falls through to the usage error, and
// a value that is not a number makes std::stoi throw, which main reports.
Options ReadOptions(int argc, char* argv[]) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            options.quick = true;
            options.runs = 2;
        } else if (arg == "--case" && i + 1 < argc) {
            // --case may be repeated and also takes a list, so "--case 4a,5" and "--case 4a --case
            // 5" are the same.
            std::istringstream list(argv[++i]);
            for (std::string id; std::getline(list, id, ',');)
                options.cases.push_back(id);
        } else if (arg == "--cap" && i + 1 < argc) {
            // Values below 1 are raised to 1, so there is always some time to measure in.
            options.capSeconds = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::stoi(argv[++i]));
        } else {
            throw std::runtime_error("usage: bench_stall [--case ID]... [--quick] [--cap SECONDS] "
                                     "[--runs N]");
        }
    }
    return options;
}

} // namespace

// The program plays three roles. Without an internal first argument it is the bench, which starts
// itself again as a case process (--run), and that may start it once more as a lock holder
// (--hold-lock). The argument counts checked here belong to the lists built in Bench::runCase and
// LockHolder.
int main(int argc, char* argv[]) {
    try {
        if (argc == 5 && std::string(argv[1]) == "--hold-lock")
            return HoldLock(argv[2], argv[3] == std::string("exclusive"), std::stoi(argv[4]));
        if (argc >= 6 && std::string(argv[1]) == "--run")
            return RunCase(argv[2], argv[3], argc > 6, std::stoi(argv[4]), std::stoi(argv[5]));
        Bench(ReadOptions(argc, argv)).run();
        // A missed target is only printed. The exit code tells whether the bench could run, not
        // how the figures came out.
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_stall: %s\n", e.what());
        return 1;
    }
}
