/*
 * Translates XML element names into tags, and tags into the XPath step they add. A single
 * constexpr table holds name, tag and step. It fills a hash map once during static initialisation,
 * and name lookups go through that map, while step lookups index the table directly by tag. The
 * compile-time checks guard the entry order that this direct indexing depends on.
 */
#include "parser/xmltags.h"

#include <iterator>

namespace ZOLT {

namespace {

struct tag_entry_t {
    const char* name;
    tag_t tag;
    const char* step;
};

// Up to TAG_SAMPLES a row's position must equal its tag, so a new row there has to go in at its
// number. The last two rows are outside that rule: "series" sits at index 42 while its tag is 43.
constexpr tag_entry_t entries[] = {
    {"nta", TAG_NTA, "/nta"},
    {"project", TAG_PROJECT, "/project"},
    {"imports", TAG_IMPORTS, "/imports"},
    {"declaration", TAG_DECLARATION, "/declaration"},
    {"template", TAG_TEMPLATE, "/template["},
    {"instantiation", TAG_INSTANTIATION, "/instantiation"},
    {"system", TAG_SYSTEM, "/system"},
    {"name", TAG_NAME, "/name"},
    {"parameter", TAG_PARAMETER, "/parameter"},
    {"location", TAG_LOCATION, "/location["},
    {"init", TAG_INIT, "/init"},
    {"transition", TAG_TRANSITION, "/transition["},
    {"urgent", TAG_URGENT, "/urgent"},
    {"committed", TAG_COMMITTED, "/committed"},
    {"branchpoint", TAG_BRANCHPOINT, "/branchpoint["},
    {"source", TAG_SOURCE, "/source"},
    {"target", TAG_TARGET, "/target"},
    {"label", TAG_LABEL, "/label["},
    {"nail", TAG_NAIL, "/nail["},
    // Paths name a chart by its editor name and keep the historical spelling of "yloccoord".
    {"lsc", TAG_LSC, "/lscTemplate["},
    {"type", TAG_TYPE, "/type"},
    {"mode", TAG_MODE, "/mode"},
    {"yloccoord", TAG_YLOCCOORD, "/ylocoord["},
    {"lsclocation", TAG_LSCLOCATION, "/lsclocation"},
    {"prechart", TAG_PRECHART, "/prechart"},
    {"instance", TAG_INSTANCE, "/instance["},
    {"temperature", TAG_TEMPERATURE, "/temperature["},
    {"message", TAG_MESSAGE, "/message["},
    {"condition", TAG_CONDITION, "/condition["},
    {"update", TAG_UPDATE, "/update["},
    {"anchor", TAG_ANCHOR, "/anchor["},
    {"queries", TAG_QUERIES, "/queries"},
    {"query", TAG_QUERY, "/query["},
    {"formula", TAG_FORMULA, "/formula"},
    {"comment", TAG_COMMENT, "/comment"},
    {"option", TAG_OPTION, "/option"},
    {"resource", TAG_RESOURCE, "/resource"},
    {"expect", TAG_EXPECT, "/expect"},
    {"result", TAG_RESULT, "/result"},
    {"details", TAG_DETAILS, "/details"},
    {"samples", TAG_SAMPLES, "/samples"},
    {"plot", TAG_PLOT, nullptr},
    {"series", TAG_SERIES, nullptr},
};

static_assert(std::size(entries) == 43);

using tag_table_t = std::unordered_map<std::string, tag_t, keyword_hash_t, std::equal_to<>>;

tag_table_t makeTable() {
    tag_table_t table;
    table.reserve(std::size(entries));
    for (const tag_entry_t& e : entries) table.emplace(e.name, e.tag);
    return table;
}

// The entries up to TAG_SAMPLES sit at the index of their tag.
constexpr bool stepsInTagOrder() {
    for (int i = 0; i <= TAG_SAMPLES; ++i)
        if (entries[i].tag != i) return false;
    return true;
}
static_assert(stepsInTagOrder());

} // namespace

const tag_table_t tagTable = makeTable();

tag_t findTag(std::string_view name) {
    // The map's transparent hash and equality take the view itself, so no temporary string is
    // built for a lookup.
    auto it = tagTable.find(name);
    return it == tagTable.end() ? TAG_UNLISTED : it->second;
}

const char* tagStep(tag_t tag) {
    // The range check comes before the indexing, so TAG_PLOT, TAG_SERIES, TAG_UNLISTED and
    // negative values give null.
    return tag >= 0 && tag <= TAG_SAMPLES ? entries[tag].step : nullptr;
}

} // namespace ZOLT
