// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// A copy of the program's store, driven from the command line by the tests of
// crash safety, of two running copies and of a store another process holds.
// It writes one line to standard output for every operation that has
// completed ("saved NAME", "deleted NAME", "listed NAME" for each name an
// import stored, "imported", "exported", "held"), so the test knows which
// writes were acknowledged; any error goes to standard error with exit
// status 1.
//   store_worker save DATABASE PREFIX           saves PREFIX0, PREFIX1, ... until killed
//   store_worker import DATABASE FILE           imports FILE once (overwriting)
//   store_worker export DATABASE FILE           exports every entry to FILE until killed
//   store_worker mixed DATABASE PREFIX FILE N   N rounds of saving, deleting and importing FILE
//   store_worker hold DATABASE write|exclusive  holds the database's write lock (or, in
//                                               exclusive locking mode, every lock) from
//                                               "held" until a line or the end of input

#include "store/configuration_store.h"
#include "store/exchange_file.h"
#include "store/sqlite_registry.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <sqlite3.h>
#include <string>

using namespace orv;

namespace {

// The value the tests expect under the n-th name of a worker.
Configuration Expected(int n) {
    return {n % 7 + 1, 4, 20 + n % 281, n % 2 == 1};
}

void Acknowledge(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Save(ConfigurationStore& store, const std::string& name, int n) {
    if (store.Save(name, Expected(n)) != ConfigurationStore::SaveResult::Saved)
        throw std::runtime_error("not saved: " + name);
    Acknowledge("saved " + name);
}

void Import(ConfigurationStore& store, const std::string& file) {
    const auto bytes = ReadImportFile(file);
    if (!bytes)
        throw std::runtime_error("import file too large");
    store.Import(*bytes, true, [](const std::string& name) { Acknowledge("listed " + name); });
    Acknowledge("imported");
}

// Takes the lock as another program would and keeps it until told.
void Hold(const std::string& database, const std::string& how) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + database);
    const char* take = how == "exclusive" ? "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                            "SELECT count(*) FROM sqlite_master"
                                          : "BEGIN IMMEDIATE";
    if (sqlite3_exec(db, take, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot lock: ") + sqlite3_errmsg(db));
    Acknowledge("held");
    std::string line;
    std::getline(std::cin, line);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

int Run(int argc, char* argv[]) {
    if (argc < 4)
        throw std::runtime_error("usage: store_worker MODE DATABASE ARG...");
    const std::string mode = argv[1];
    if (mode == "hold") {
        Hold(argv[2], argv[3]);
        return 0;
    }
    SqliteRegistry registry(argv[2]);
    ConfigurationStore store(registry);
    if (mode == "save") {
        for (int n = 0;; ++n)
            Save(store, argv[3] + std::to_string(n), n);
    }
    if (mode == "import") {
        Import(store, argv[3]);
        return 0;
    }
    if (mode == "export") {
        for (;;) {
            std::vector<std::string> names = store.Names();
            std::sort(names.begin(), names.end());
            if (!WriteExchangeFile(argv[3], store.Export(names)))
                throw std::runtime_error("export failed");
            Acknowledge("exported");
        }
    }
    if (mode == "mixed" && argc == 6) {
        const int rounds = std::stoi(argv[5]);
        for (int n = 0; n < rounds; ++n) {
            Save(store, argv[3] + std::to_string(n), n);
            if (n % 3 == 2) {
                const std::string name = argv[3] + std::to_string(n - 1);
                store.Delete(name);
                Acknowledge("deleted " + name);
            }
            if (n % 40 == 0)
                Import(store, argv[4]);
        }
        return 0;
    }
    throw std::runtime_error("unknown mode " + mode);
}

} // namespace

int main(int argc, char* argv[]) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_worker: %s\n", e.what());
        return 1;
    }
}
