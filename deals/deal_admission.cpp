#include "deals/deal_admission.h"

#include <cmath>

#include "services/date_text.h"
#include "services/number_text.h"

DealAdmission AdmitDeal(const DealTexts& texts, const RegionalSettings& settings) {
    DealAdmission admission;
    DealRecord deal;
    try {
        if (!texts.nick || !texts.short_title || !texts.full_title || !texts.price)
            return admission;
        deal.Nick = *texts.nick;
        deal.Short_Title = *texts.short_title;
        deal.Full_Title = *texts.full_title;
        deal.Price = ReadMoney(*texts.price, settings);
        if (!texts.sprice)
            return admission;
        deal.SPrice = ReadMoney(*texts.sprice, settings);
        // The tile shows the discount, ten times the price over the deal price.
        if (deal.SPrice == 0 || !std::isfinite(10.0 * deal.Price / deal.SPrice))
            return admission;
        if (!texts.num_iid || !texts.itemurl || !texts.sales_num)
            return admission;
        deal.Num_iid = *texts.num_iid;
        deal.ItemUrl = *texts.itemurl;
        deal.Sales_Num = ReadCount(*texts.sales_num, settings);
        if (!texts.stock)
            return admission;
        deal.Stock = ReadCount(*texts.stock, settings);
        if (!texts.imagefile)
            return admission;
        deal.Imagefile = *texts.imagefile;
        admission.pictureListed = true;
        if (!texts.stop_time)
            return admission;
        deal.Stop_time = ReadDateTime(*texts.stop_time, settings);
    } catch (...) {
        return admission;  // a value the tile refuses
    }
    admission.record = std::move(deal);
    return admission;
}
