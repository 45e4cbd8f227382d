/*
 * Decides whether a discount can be worked out, naming the floating-point error a tile would
 * raise, and works it out.
 */
#include "deals/discount.h"

#include <cmath>

const char* DiscountRefusal(double price, double sprice) {
    // Zero or NaN over zero is an invalid operation; any other price over zero divides by zero.
    if (sprice == 0) {
        return price == 0 || std::isnan(price) ? "Invalid floating point operation"
                                               : "Floating point division by zero";
    }
    if (!std::isfinite(Discount(price, sprice)))
        return "Floating point overflow";
    return nullptr;
}

double Discount(double price, double sprice) {
    return 10.0 * price / sprice;
}
