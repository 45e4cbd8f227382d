/*
 * Builds the browser addresses of a deal's item page, its seller's shop and the web chat with the
 * seller, each on a fixed path under ServiceBaseUrl().
 */
#include "deals/marketplace_pages.h"

#include "deals/query_encoding.h"
#include "deals/vendor_service.h"
#include "services/web_address.h"

std::string MarketplaceItemPageUrl() {
    return ServiceBaseUrl() + "/market/item";
}
std::string MarketplaceShopPageUrl() {
    return ServiceBaseUrl() + "/market/shop";
}
std::string MarketplaceChatPageUrl() {
    return ServiceBaseUrl() + "/market/chat";
}

// For example, with an itemUrl that IsWebPageAddress rejects and num_iid 42, the result is
// MarketplaceItemPageUrl() + "/item.htm?id=42".
std::string ItemPageAddress(const std::string& itemUrl, const std::string& num_iid) {
    // The feed travels over plain HTTP: an address that is no web page is taken as no address.
    return IsWebPageAddress(itemUrl) ? itemUrl
                                     : MarketplaceItemPageUrl() + "/item.htm?id=" + num_iid;
}

std::string ShopPageAddress(const std::string& nick) {
    return MarketplaceShopPageUrl() + "/view_shop.htm?shop_nick=" + EncodeQueryValue(nick);
}

// The encoded nick follows the fixed "cnmarket" of touid directly; num_iid goes into gid as given.
std::string ChatPageAddress(const std::string& nick, const std::string& num_iid) {
    return MarketplaceChatPageUrl() + "/webchat/?ver=1&&touid=cnmarket" + EncodeQueryValue(nick) +
           "&siteid=cnmarket&status=2&portalId=&gid=" + num_iid + "&itemsId=";
}
