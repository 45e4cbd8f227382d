#pragma once
// Which deals of a feed get a tile. A tile takes its values in a fixed order (kDealValues), and
// some values it refuses (an unreadable number or date, a regular price that leaves the discount
// unworkable); a deal with such a value gets no tile, and the deals after it close up the grid.
// Deciding that here, once, from the texts alone, means a tile is only ever given values it takes.

#include <array>
#include <optional>
#include <string_view>

#include "deals/deal_record.h"
#include "deals/deal_values.h"
#include "services/regional_settings.h"

// The texts of one deal, in the order of kDealValues (index them with PlaceOf). A value that
// could not be read as one text (mixed content, an expansion beyond the limits) is nullopt, and
// so is every value after it, which is then never read. They are views of texts held elsewhere
// (the feed reader's deal while it is handed out): a deal's texts are copied once, into what
// is kept of it.
using DealTexts = std::array<std::optional<std::string_view>, kDealValueCount>;

struct DealAdmission {
    // The deal's record when it gets a tile.
    std::optional<DealRecord> record;
    // Its picture URL joins the list that keeps cached pictures from pruning: the values before
    // the picture were all taken, whether or not a later one (the stop time) is refused.
    bool pictureListed = false;
};

// The texts taken in a tile's order, each read as kDealValues says; the regular price is refused
// where DiscountRefusal refuses it. The first value refused ends it. currentYear places the
// stop time's two-digit years (ReadDateTime); 0 means the current local year, asked for each
// deal, so a feed's reader asks once and passes it.
DealAdmission AdmitDeal(const DealTexts& texts, const RegionalSettings& settings,
                        int currentYear = 0);
