// The contact table's data: the visible lines and their CSV export.
#include <string>

#include "app/app.hpp"
#include "core/exports.hpp"
#include "core/lang.hpp"
#include "core/row_index.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

void App::update_visible() {
    stale.visible = false;
    // refresh prepares the index; rows put in place some other way get theirs here.
    if (!search_index.built_for(outcome.rows)) search_index = row_index::Index(outcome, log, lotw);
    search_index.arrange(table_order, outcome.rows, log, lotw);
    table_search.select(search_index, status_filter, row_index::search_words(search), visible);
}

std::string App::table_csv() const { return exports::table_csv(outcome, visible, log, lotw); }

void App::export_table(const std::filesystem::path& path) {
    if (auto r = write_export(path, table_csv()); !r) {
        set_status(lang::f("Errore: {}", "Error: {}", files::about(path, r.error())), true);
        return;
    }
    set_status(std::string(lang::t("Tabella esportata", "Table exported")), false);
}
