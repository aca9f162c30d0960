/*
 * Gives each card theme a translated label for display and a fixed name for storage, which
 * from_name turns back into the theme.
 */
#include "core/card.hpp"

#include "core/lang.hpp"

namespace card {

std::string_view Theme::label() const {
    switch (value) {
        case Notte: return lang::t("Notte", "Night");
        case Tramonto: return lang::t("Tramonto", "Sunset");
        case Bosco: return lang::t("Bosco", "Forest");
        case Carta: return lang::t("Carta classica", "Classic paper");
    }
    return {};
}

std::string_view Theme::name() const {
    switch (value) {
        case Notte: return "Notte";
        case Tramonto: return "Tramonto";
        case Bosco: return "Bosco";
        case Carta: return "Carta";
    }
    return {};
}

std::optional<Theme> Theme::from_name(std::string_view name) {
    // Searching through name() keeps one spelling for both directions; a new theme must join this
    // list to be found.
    for (Value v : {Notte, Tramonto, Bosco, Carta})
        if (Theme(v).name() == name) return Theme(v);
    return std::nullopt;
}

}  // namespace card
