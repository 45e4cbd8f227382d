#pragma once
// The discount a tile shows beside a deal: ten times the deal price over the regular price. The
// tile refuses a regular price that leaves it unworkable, and the admission of a deal refuses
// such a deal before any tile sees it; both ask DiscountRefusal, so they refuse the same deals.

// Why the discount of price over sprice cannot be worked out, as the arithmetic error the tile
// raises; nullptr when it can (then Discount gives a finite number).
const char* DiscountRefusal(double price, double sprice);

double Discount(double price, double sprice);
