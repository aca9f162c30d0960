#pragma once
// ADIF records: reading, the normalised QSO record, display helpers and writing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cty.hpp"

namespace adif {

/// Every field of one record: upper-case name to the raw value as read. Names are unique.
/// Compact by design (records of a million-contact log stay small): names are interned
/// process-wide and one record's values live in a single buffer with small offsets. The
/// buffer never changes once built (set builds a new one), so copies share it: copying
/// is cheap, and copies may be used and dropped on other threads.
class Fields {
public:
    Fields() = default;
    Fields(const Fields& other);
    Fields(Fields&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
    Fields& operator=(const Fields& other);
    Fields& operator=(Fields&& other) noexcept;
    ~Fields();

    /// The value stored under exactly that name; empty when absent.
    std::string_view get(std::string_view name) const;
    /// The same for an interned name id (see find_name): no hashing, for hot loops.
    std::string_view get(std::optional<std::uint32_t> id) const;
    bool contains(std::string_view name) const;
    /// Stores a value under a name, replacing an earlier value of the same name.
    void set(std::string_view name, std::string_view value);
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    /// The i-th field in storage order (not sorted).
    std::string_view name(std::size_t i) const;
    std::string_view value(std::size_t i) const;
    /// The interned id of the i-th name (ids are process-wide; equal ids, equal names).
    std::uint32_t name_id(std::size_t i) const;
    /// Bytes held on the heap by this record's fields.
    std::size_t heap_bytes() const;

    /// Same names with the same values, in any order.
    friend bool operator==(const Fields& a, const Fields& b);

private:
    friend struct FieldsAccess;
    // One heap block: a header (count, layout), the name ids, the cumulative value ends,
    // then the value bytes. Narrow layout (16-bit ids and offsets) for ordinary records,
    // wide layout when an id or the value total does not fit.
    char* data_ = nullptr;
};

/// The interned id of an upper-case field name, if that name was ever seen.
std::optional<std::uint32_t> find_name(std::string_view name);
/// The name of an interned id.
std::string_view name_of(std::uint32_t id);

/// One contact. Compact (a million-contact log holds a million of them): the normalised
/// members are not copies but places in the fields block (the whole value of a field, or
/// the block's extra area when normalising changed the text) and, for band and mode, ids
/// of texts interned process-wide. They are set once, when the record is built, and keep
/// their values when a field is changed later.
class Qso {
public:
    /// Minutes since 1970-01-01 00:00 of the date and time; 0 without a full date.
    std::int64_t minutes = 0;
    /// Where the call works from, resolved from the call itself: the DXCC, COUNTRY and CQZ
    /// of a record that has none of its own (a field present always wins).
    cty::Place place;

    /// Builds a record from one record's fields (takes them over).
    static Qso from_fields(Fields fields);
    /// CALL, trimmed and upper-cased.
    std::string_view call() const;
    /// BAND, trimmed and lower-cased, or the band of FREQ.
    std::string_view band() const;
    /// MODE, trimmed and upper-cased (SUBMODE in place of PSK and MFSK).
    std::string_view mode() const;
    /// QSO_DATE, trimmed.
    std::string_view date() const;
    /// TIME_ON, trimmed.
    std::string_view time() const;
    const Fields& fields() const { return fields_; }
    /// The raw value stored under exactly that name; empty when absent.
    std::string_view get(std::string_view name) const { return fields_.get(name); }
    /// Stores a value under a name, replacing an earlier one; the normalised members stay.
    void set(std::string_view name, std::string_view value);
    /// The name of the entity the record is in (upper case, as LoTW writes COUNTRY): the one
    /// its DXCC field names, as the award tally takes it, else the one its call resolves to;
    /// empty when none.
    std::string_view resolved_country() const;
    /// The same with the interned id of "DXCC" (find_name), for loops over many records.
    std::string_view resolved_country(std::optional<std::uint32_t> dxcc) const;
    std::string date_pretty() const;
    std::string time_pretty() const;
    std::string freq_pretty() const;

private:
    friend struct QsoAccess;
    Fields fields_;
    std::uint16_t band_ = 0, mode_ = 0;            // interned texts; 0 is the empty text
    std::uint8_t call_ = 0, date_ = 0, time_ = 0;  // where the text is (see QsoAccess)
};

/// What the reader found in a text besides its records.
struct ReadNotes {
    /// The text is not UTF-8 (see text::reads_as_windows_1252): it was read as Windows-1252,
    /// its values converted to UTF-8 and its lengths counted on its own bytes.
    bool windows_1252 = false;
    /// It has an end-of-record or an end-of-header tag: ADIF, even without a record.
    bool end_tag = false;
};

/// Reads a whole ADIF document; never fails. Values are UTF-8: a text that is not is read
/// as Windows-1252, and a UTF-8 value whose producer counted characters, not bytes, is
/// taken whole where the byte count would cut it (see the reader).
std::vector<Qso> parse(std::string_view text);
/// The same; text_done is called once the text is read no more (before the records are
/// built from their fields, for a big text), so that a caller may free a big text early.
std::vector<Qso> parse(std::string_view text, const std::function<void()>& text_done);
/// The same, with what the reader found.
std::vector<Qso> parse(std::string_view text, ReadNotes& notes, const std::function<void()>& text_done = {});
/// Gives exactly n bytes of a document from offset `at` into out; false when it cannot (an
/// error, or the document is shorter now). Called from several threads at once.
using ReadAt = std::function<bool(char* out, std::uint64_t at, std::size_t n)>;
/// The memory parse_streamed reads into, kept by the caller so that documents read one after
/// another use the same pages (the system clears every fresh page before it is used).
class StreamBuffer {
public:
    /// Room for n bytes in one of its two areas (0 or 1); the first `keep` bytes held stay.
    char* room(unsigned area, std::size_t n, std::size_t keep = 0);

private:
    std::unique_ptr<char[]> data_[2];
    std::size_t size_[2] = {};
};
/// parse for a document of `size` bytes read a window at a time through read_at, so that its
/// whole text is never held: the same records and notes. A value that is not UTF-8 has the
/// whole document weighed, and read again from its start as Windows-1252 when it is not
/// UTF-8 as a whole. Nothing when reading failed, or when the document needs its whole text
/// at once (an "<eoh>" past a first window that has none, an end tag inside a value at a
/// window's edge): the caller then reads it whole for parse. head, when given, is called once
/// with the first window's text, which holds the whole header, if there is one.
std::optional<std::vector<Qso>> parse_streamed(std::uint64_t size, const ReadAt& read_at, StreamBuffer& buffer,
                                               ReadNotes& notes,
                                               const std::function<void(std::string_view)>& head = {});
/// True when the text contains "<eoh>" in any letter case.
bool has_header_end(std::string_view text);
/// First position of needle in haystack, ASCII letters compared case-insensitively.
std::optional<std::size_t> find_ci(std::string_view haystack, std::string_view needle);
/// YYYYMMDD as DD/MM/YYYY.
std::string pretty_date(std::string_view date);
/// "CW", "FONIA", "DATI", or empty for an empty mode.
std::string_view mode_group(std::string_view mode);
/// The band of a frequency in MHz; empty outside every band.
std::string_view band_of(double mhz);
/// Minutes since 1970-01-01 00:00 of a YYYYMMDD date and an HHMM[SS] time, as read.
std::int64_t minutes_of(std::string_view date, std::string_view time);
/// The records as ADIF text with the fixed header.
std::string write(std::span<const Qso* const> records);
/// The same for a list of records.
std::string write(const std::vector<Qso>& records);
/// Receives text in pieces; false when a piece could not be taken (writing stops).
using Sink = std::function<bool(std::string_view)>;
/// The text of write, given to sink a piece at a time instead of built whole (a file of
/// a million records needs no text of its size in memory). False when the sink failed.
bool write_to(const Sink& sink, std::span<const Qso* const> records);
/// The same for records given by their fields alone (the normalised members are never
/// written), e.g. a snapshot that shares the fields of held records.
bool write_to(const Sink& sink, std::span<const Fields> records);
/// The same under a header of the caller's own (whole, "<EOH>" and its line feed included).
bool write_to(const Sink& sink, std::span<const Fields> records, std::string_view header);

/// The merge key of a LoTW record: call, band, date and the HHMM of its time.
struct MergeKey {
    std::string_view call, band, date, hhmm;
    friend bool operator==(const MergeKey&, const MergeKey&) = default;
};
MergeKey merge_key(const Qso& q);
/// Merges an incremental report's records into the held ones: a record with the key of a
/// held one replaces it, any other is appended (a later one of the same key wins). When
/// given, replaces(held, fresh) decides whether a record of a held key replaces it.
void merge(std::vector<Qso>& held, std::vector<Qso> report,
           const std::function<bool(const Qso&, const Qso&)>& replaces = {});
/// A copy of a log contact with a LoTW confirmation's fields merged in.
Qso with_confirmation(const Qso& log, const Qso& lotw);

}  // namespace adif
