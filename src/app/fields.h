// Field tables: one row per field that a state view writes (the simulator's trace, the page's
// state), with its name and how it is read from its record. Both views write from these rows, so
// that a field has one name and one way of being shown.
#pragma once

#include <array>
#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "app/json_writer.h"

namespace kw {

// A value as the views show it: enumerators by name (the game's name_of, found by argument-
// dependent lookup), fixed arrays as JSON arrays, everything else as json_writer writes it.
template <class T>
void put(json_writer& w, const T& v) {
    if constexpr (std::is_enum_v<T>) {
        w.value(name_of(v));
    } else {
        w.value(v);
    }
}
template <class T, std::size_t N>
void put(json_writer& w, const std::array<T, N>& a) {
    w.begin_array();
    for (const T& v : a) put(w, v);
    w.end_array();
}

template <class R>
struct field_row {
    std::string_view name;
    void (*write)(json_writer&, const R&);
};

// The row of member `f` of record type `R`, named as the member is.
#define KW_FIELD(R, f) \
    ::kw::field_row<R> { #f, [](::kw::json_writer& w, const R& r) { ::kw::put(w, r.f); } }

// Writes every row as "name": value, in the table's order.
template <class R, std::size_t N>
void write_fields(json_writer& w, const R& rec, const field_row<R> (&rows)[N]) {
    for (const field_row<R>& row : rows) {
        w.key(row.name);
        row.write(w, rec);
    }
}

// Writes the rows named in `names`, in that order; a name the table has not is a programming
// error that shows as a missing field, never as a crash.
template <class R, std::size_t N>
void write_fields(json_writer& w, const R& rec, const field_row<R> (&rows)[N],
                  std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        for (const field_row<R>& row : rows) {
            if (row.name != name) continue;
            w.key(row.name);
            row.write(w, rec);
            break;
        }
    }
}

// The same, as an object under `key`.
template <class R, std::size_t N>
void write_object(json_writer& w, std::string_view key, const R& rec, const field_row<R> (&rows)[N]) {
    w.key(key);
    w.begin_object();
    write_fields(w, rec, rows);
    w.end_object();
}

}  // namespace kw
