#include "deals/deal_admission.h"

#include <stdexcept>
#include <type_traits>

#include "deals/discount.h"
#include "services/date_text.h"
#include "services/number_text.h"

namespace {

// Reads text into the record's field for field.value, as field.reading says; throws what the
// reader throws for a text it refuses.
void ReadValue(DealRecord& deal, const DealValueField& field, std::string_view text,
               const RegionalSettings& settings, int currentYear) {
    WithField(deal, field.value, [&](auto& member) {
        using Member = std::remove_reference_t<decltype(member)>;
        if constexpr (std::is_same_v<Member, std::string>) {
            if (field.reading == ValueReading::Text)
                return void(member = text);
        } else if constexpr (std::is_same_v<Member, int32_t>) {
            if (field.reading == ValueReading::Count)
                return void(member = ReadCount(text, settings));
        } else if constexpr (std::is_same_v<Member, double>) {  // money, and DateTime
            if (field.reading == ValueReading::Money)
                return void(member = ReadMoney(text, settings));
            if (field.reading == ValueReading::DateAndTime)
                return void(member = ReadDateTime(text, settings, currentYear));
        }
        // Only a table that gives a value a reading its field cannot hold comes here; every
        // deal is refused then, which the feed's tests cannot miss.
        throw std::logic_error("A deal value's reading does not fit its field");
    });
}

}  // namespace

DealAdmission AdmitDeal(const DealTexts& texts, const RegionalSettings& settings, int currentYear) {
    DealAdmission admission;
    DealRecord deal;
    for (const DealValueField& field : kDealValues) {
        const std::optional<std::string_view>& text = texts[PlaceOf(field.value)];
        if (!text)
            return admission;
        try {
            ReadValue(deal, field, *text, settings, currentYear);
        } catch (...) {
            return admission;  // a value the tile refuses
        }
        if (field.value == DealValue::SPrice && DiscountRefusal(deal.Price, deal.SPrice))
            return admission;
        if (field.value == DealValue::Imagefile)
            admission.pictureListed = true;
    }
    admission.record = std::move(deal);
    return admission;
}
