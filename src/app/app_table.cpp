// The contact table's data: the visible lines and their CSV export.
#include <string>

#include "app/app.hpp"
#include "core/csv.hpp"
#include "core/lang.hpp"
#include "core/row_index.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

void App::update_visible() {
    // refresh prepares the index; rows put in place some other way get theirs here.
    if (!search_index.built_for(outcome.rows)) search_index = row_index::Index(outcome, log, lotw);
    search_index.arrange(table_order, outcome.rows, log, lotw);
    table_search.select(search_index, status_filter, row_index::search_words(search), visible);
}

std::string App::table_csv() const {
    std::string out(lang::t("stato;nominativo;data;utc;banda;modo;paese;data_conferma;note\n",
                            "status;callsign;date;utc;band;mode;country;confirmation_date;notes\n"));
    std::string notes;
    for (std::size_t i : visible) {
        const compare::Row& row = outcome.rows[i];
        const adif::Qso* r = row_index::display_record(row, log, lotw);
        const auto cell = [&out](std::string_view text, char after = ';') {
            csv::append_cell(out, text);
            out += after;
        };
        cell(row.status.label());
        if (r) {
            cell(r->call());
            cell(r->date_pretty());
            cell(r->time_pretty());
            cell(r->band());
            cell(r->mode());
            cell(r->get("COUNTRY"));
        } else {
            out += ";;;;;;";
        }
        cell(row.lotw && *row.lotw < lotw.size() ? adif::pretty_date(lotw[*row.lotw].get("QSLRDATE")) : std::string());
        notes.clear();
        const auto& texts = outcome.notes(row);
        for (std::size_t n = 0; n < texts.size(); ++n) {
            if (n) notes += " | ";
            notes += texts[n];
        }
        cell(notes, '\n');
    }
    return out;
}

void App::export_table(const std::filesystem::path& path) {
    if (auto r = write_export(path, table_csv()); !r) {
        set_status(lang::f("Errore: {}", "Error: {}", files::about(path, r.error())), true);
        return;
    }
    set_status(std::string(lang::t("Tabella esportata", "Table exported")), false);
}
