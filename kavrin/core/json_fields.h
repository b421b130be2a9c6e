#pragma once
// Field tables: how a record tells the JSON helpers (json_helper.h) its
// members, since C++ cannot list them by itself.
//
// A record declares one table, in declaration order, with the names the JSON
// text uses. For plain data members the macro is enough:
//
//     struct TouchData {
//         float deltaPinch = 0;
//         GestureType type = GestureType::None;
//         engine::Vector2 position;
//         KAVRIN_JSON_FIELDS(TouchData, deltaPinch, type, position)
//     };
//
// Records whose members are accessor pairs (view models whose setters raise
// notifications) write the table by hand, mixing fields and properties:
//
//     static constexpr auto JsonFields() {
//         using namespace kavrin::json;
//         return std::make_tuple(Property("Status", &UserStatus::Status, &UserStatus::SetStatus),
//                                Field("SenderId", &UserStatus::SenderId));
//     }
//
// A property's getter is a const member function returning the value (or a
// const reference to it); its setter takes the value (or a const reference).
// The record must be default-constructible; JsonHelper::FromJson and
// ToObject also need it movable.
//
// Member types the helpers understand: bool, integers (not character types),
// float, double, std::string, enumerations (as their integer values),
// std::optional of any of these, engine::Vector2 / Vector3 / Color (as their
// text forms "x,y", "x,y,z", "r,g,b,a"), JsonText, std::vector of any of these,
// and other records with a field table. Any other type fails to compile.
//
// Thread rule: tables are constant data; no shared state.

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kavrin::json {

// A member that accepts any JSON value: it holds the compact JSON text of the
// value that arrived ("{\"a\":1}", "12", "\"text\""), or nothing (empty text).
// Written back into JSON as the value that text describes; a text that is not
// JSON is written as a JSON string, an empty one as null.
struct JsonText {
    std::string text;
    bool operator==(const JsonText&) const = default;
};

// A data member: `name` in the JSON text, `member` in the record.
template <class T, class M>
struct FieldDef {
    using Record = T;
    using Value = M;
    std::string_view name;
    M T::*member;

    const M& Get(const T& record) const { return record.*member; }
    void Set(T& record, M&& value) const { record.*member = std::move(value); }
};

// An accessor pair: the value is read through `getter` and stored through
// `setter`, so a view model raises its notification as for any other change.
template <class T, class V, class G, class S>
struct PropertyDef {
    using Record = T;
    using Value = V;
    std::string_view name;
    G getter;
    S setter;

    V Get(const T& record) const { return (record.*getter)(); }
    void Set(T& record, V&& value) const { (record.*setter)(std::move(value)); }
};

template <class T, class M>
constexpr FieldDef<T, M> Field(std::string_view name, M T::*member) {
    static_assert(!std::is_function_v<M>, "Field takes a data member; use Property for accessors");
    return {name, member};
}

template <class T, class R, class TS, class A>
constexpr auto Property(std::string_view name, R (T::*getter)() const, void (TS::*setter)(A)) {
    using V = std::remove_cvref_t<R>;
    static_assert(std::is_same_v<V, std::remove_cvref_t<A>>,
                  "a property's getter and setter must agree on the value type");
    static_assert(std::is_base_of_v<T, TS> || std::is_base_of_v<TS, T>,
                  "getter and setter must belong to the same record");
    using Record = std::conditional_t<std::is_base_of_v<T, TS>, TS, T>;
    return PropertyDef<Record, V, R (T::*)() const, void (TS::*)(A)>{name, getter, setter};
}

// A record with a field table.
template <class T>
concept HasJsonFields = requires { T::JsonFields(); };

}  // namespace kavrin::json

// Declares the field table of `Type` from plain data members, in the order
// given; each JSON name is the member's own name. Place inside the record.
#define KAVRIN_JSON_FIELDS(Type, ...)                                       \
    static constexpr auto JsonFields() {                                    \
        return std::make_tuple(KAVRIN_JSON_EACH_(Type, __VA_ARGS__));       \
    }

// Expansion helpers of KAVRIN_JSON_FIELDS (up to 40 members): EACH_ counts the
// members and hands them to E<count>_, which makes one Field per member.
#define KAVRIN_JSON_EACH_(Type, ...) \
    KAVRIN_JSON_CAT_(KAVRIN_JSON_E, KAVRIN_JSON_COUNT_(__VA_ARGS__))(Type, __VA_ARGS__)
#define KAVRIN_JSON_CAT_(a, b) KAVRIN_JSON_CAT2_(a, b)
#define KAVRIN_JSON_CAT2_(a, b) a##b##_
#define KAVRIN_JSON_F_(T, m) ::kavrin::json::Field(#m, &T::m)
#define KAVRIN_JSON_E1_(T, a) KAVRIN_JSON_F_(T, a)
#define KAVRIN_JSON_E2_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E1_(T, __VA_ARGS__)
#define KAVRIN_JSON_E3_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E2_(T, __VA_ARGS__)
#define KAVRIN_JSON_E4_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E3_(T, __VA_ARGS__)
#define KAVRIN_JSON_E5_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E4_(T, __VA_ARGS__)
#define KAVRIN_JSON_E6_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E5_(T, __VA_ARGS__)
#define KAVRIN_JSON_E7_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E6_(T, __VA_ARGS__)
#define KAVRIN_JSON_E8_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E7_(T, __VA_ARGS__)
#define KAVRIN_JSON_E9_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E8_(T, __VA_ARGS__)
#define KAVRIN_JSON_E10_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E9_(T, __VA_ARGS__)
#define KAVRIN_JSON_E11_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E10_(T, __VA_ARGS__)
#define KAVRIN_JSON_E12_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E11_(T, __VA_ARGS__)
#define KAVRIN_JSON_E13_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E12_(T, __VA_ARGS__)
#define KAVRIN_JSON_E14_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E13_(T, __VA_ARGS__)
#define KAVRIN_JSON_E15_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E14_(T, __VA_ARGS__)
#define KAVRIN_JSON_E16_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E15_(T, __VA_ARGS__)
#define KAVRIN_JSON_E17_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E16_(T, __VA_ARGS__)
#define KAVRIN_JSON_E18_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E17_(T, __VA_ARGS__)
#define KAVRIN_JSON_E19_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E18_(T, __VA_ARGS__)
#define KAVRIN_JSON_E20_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E19_(T, __VA_ARGS__)
#define KAVRIN_JSON_E21_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E20_(T, __VA_ARGS__)
#define KAVRIN_JSON_E22_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E21_(T, __VA_ARGS__)
#define KAVRIN_JSON_E23_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E22_(T, __VA_ARGS__)
#define KAVRIN_JSON_E24_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E23_(T, __VA_ARGS__)
#define KAVRIN_JSON_E25_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E24_(T, __VA_ARGS__)
#define KAVRIN_JSON_E26_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E25_(T, __VA_ARGS__)
#define KAVRIN_JSON_E27_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E26_(T, __VA_ARGS__)
#define KAVRIN_JSON_E28_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E27_(T, __VA_ARGS__)
#define KAVRIN_JSON_E29_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E28_(T, __VA_ARGS__)
#define KAVRIN_JSON_E30_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E29_(T, __VA_ARGS__)
#define KAVRIN_JSON_E31_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E30_(T, __VA_ARGS__)
#define KAVRIN_JSON_E32_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E31_(T, __VA_ARGS__)
#define KAVRIN_JSON_E33_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E32_(T, __VA_ARGS__)
#define KAVRIN_JSON_E34_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E33_(T, __VA_ARGS__)
#define KAVRIN_JSON_E35_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E34_(T, __VA_ARGS__)
#define KAVRIN_JSON_E36_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E35_(T, __VA_ARGS__)
#define KAVRIN_JSON_E37_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E36_(T, __VA_ARGS__)
#define KAVRIN_JSON_E38_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E37_(T, __VA_ARGS__)
#define KAVRIN_JSON_E39_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E38_(T, __VA_ARGS__)
#define KAVRIN_JSON_E40_(T, a, ...) KAVRIN_JSON_F_(T, a), KAVRIN_JSON_E39_(T, __VA_ARGS__)
#define KAVRIN_JSON_PICK_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, \
    _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, \
    _34, _35, _36, _37, _38, _39, _40, n, ...) n
#define KAVRIN_JSON_COUNT_(...) KAVRIN_JSON_PICK_(__VA_ARGS__, 40, 39, 38, 37, 36, 35, 34, 33, \
    32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, \
    9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
