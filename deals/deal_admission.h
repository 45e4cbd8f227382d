#pragma once
// Which deals of a feed get a tile. A tile takes its values in a fixed order, and some values
// it refuses (an unreadable number or date, a deal price of nothing); a deal with such a value
// gets no tile, and the deals after it close up the grid. Deciding that here, once, from the
// texts alone, means a tile is only ever given values it takes.

#include <optional>
#include <string>

#include "deals/deal_record.h"
#include "services/regional_settings.h"

// The texts of one deal, in the order a tile takes them. A value that could not be read as one
// text (mixed content, an expansion beyond the limits) is nullopt, and so is every value after
// it, which is then never read.
struct DealTexts {
    std::optional<std::string> nick, short_title, full_title, price, sprice, num_iid, itemurl,
        sales_num, stock, imagefile, stop_time;
};

struct DealAdmission {
    // The deal's record when it gets a tile.
    std::optional<DealRecord> record;
    // Its picture URL joins the list that keeps cached pictures from pruning: the values before
    // the picture were all taken, whether or not a later one (the stop time) is refused.
    bool pictureListed = false;
};

// The texts taken in a tile's order: names and titles as they are; "price" and "sprice" as
// money, the deal price neither 0 nor one that leaves the discount unworkable; counts as 32-bit
// counts; "stop_time" as a regional date and time. The first value refused ends it.
DealAdmission AdmitDeal(const DealTexts& texts, const RegionalSettings& settings);
