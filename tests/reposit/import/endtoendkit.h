// What the end-to-end import tests share: a text of every row a reference host keeps, to tell a
// run that changed nothing from one that did.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refrepository.h"

namespace e2e {

// Every row of every table, in a stable order, as text: what a run that changes nothing
// leaves as it found it.
inline std::string snapshot(TRefRepository& host) {
    std::vector<std::string> tables;
    host.store().exec("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {},
                      [&tables](const RefSqlRow& row) { tables.push_back(std::get<std::string>(row[0])); });
    std::string out;
    for (const std::string& table : tables) {
        // The id counters are no part of what the repository holds: an id drawn is never given
        // back, as a database sequence's is not.
        if (table == "REF_SEQUENCE") continue;
        std::vector<std::string> rows;
        host.store().exec("SELECT * FROM \"" + table + "\"", {}, [&rows](const RefSqlRow& row) {
            std::string line;
            for (const RefSqlValue& value : row) {
                if (const auto* n = std::get_if<int64_t>(&value))
                    line += std::to_string(*n);
                else if (const auto* t = std::get_if<std::string>(&value))
                    line += *t;
                else if (const auto* b = std::get_if<std::vector<char>>(&value))
                    line += std::string(b->begin(), b->end());
                line += '|';
            }
            rows.push_back(std::move(line));
        });
        std::sort(rows.begin(), rows.end());
        out += "[" + table + "]\n";
        for (const std::string& line : rows) out += line + "\n";
    }
    return out;
}

}  // namespace e2e
