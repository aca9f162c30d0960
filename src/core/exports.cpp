/*
 * Turns a comparison outcome into records to export or into CSV text. Rows refer to contacts by
 * their position in log and lotw, so callers must pass the same vectors the outcome was made from.
 * The range checks only skip positions past the end; they cannot notice a different or reordered
 * vector.
 */
#include "core/exports.hpp"

#include "core/csv.hpp"
#include "core/lang.hpp"
#include "core/row_index.hpp"

namespace exports {

std::vector<adif::Qso> new_confirmations(const compare::Outcome& outcome, const std::vector<adif::Qso>& log,
                                         const std::vector<adif::Qso>& lotw) {
    std::vector<adif::Qso> out;
    for (const compare::Row& row : outcome.rows) {
        // The flag alone is not enough, since the merge below needs a record from each side.
        if (!row.new_confirmation || !row.log || !row.lotw) continue;
        if (*row.log >= log.size() || *row.lotw >= lotw.size()) continue;
        out.push_back(adif::with_confirmation(log[*row.log], lotw[*row.lotw]));
    }
    return out;
}

// The pointers lead into log, so they hold only while that vector lives and is not resized.
std::vector<const adif::Qso*> not_on_lotw(const compare::Outcome& outcome, const std::vector<adif::Qso>& log) {
    std::vector<const adif::Qso*> out;
    for (const compare::Row& row : outcome.rows)
        if (row.status == compare::Status::NotOnLotw && row.log && *row.log < log.size()) out.push_back(&log[*row.log]);
    return out;
}

std::string table_csv(const compare::Outcome& outcome, std::span<const std::size_t> order,
                      const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw) {
    // Both headers name nine columns, in the order the cells are appended below; a new column has
    // to be added to all three places.
    std::string out(lang::t("stato;nominativo;data;utc;banda;modo;paese;data_conferma;note\n",
                            "status;callsign;date;utc;band;mode;country;confirmation_date;notes\n"));
    std::string notes;
    for (std::size_t i : order) {
        if (i >= outcome.rows.size()) continue;
        const compare::Row& row = outcome.rows[i];
        const adif::Qso* r = row_index::display_record(row, log, lotw);
        // The separator is added outside append_cell so that it is never quoted; the last cell of
        // a row passes a line feed instead.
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
            // Six separators stand for the six empty cells from callsign to country, which keeps
            // the confirmation date in the eighth column.
            out += ";;;;;;";
        }
        // Read from the LoTW record itself, whichever record r is; without one an empty cell is
        // still written.
        cell(row.lotw && *row.lotw < lotw.size() ? adif::pretty_date(lotw[*row.lotw].get("QSLRDATE")) : std::string());
        notes.clear();
        const auto& texts = outcome.notes(row);
        for (std::size_t n = 0; n < texts.size(); ++n) {
            // All notes of a row share one cell, as in "a | b".
            if (n) notes += " | ";
            notes += texts[n];
        }
        cell(notes, '\n');
    }
    return out;
}

}  // namespace exports
