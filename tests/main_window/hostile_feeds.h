#pragma once
// Feeds built so that a reader that works per use of an entity, per attribute or per child
// element, rather than per byte, takes minutes or gigabytes over them, each at a chosen scale.
// The reader must read each in time linear in its bytes and memory bounded by one deal.

#include <cstddef>
#include <string>

namespace hostile_feeds {

// A deal that gets a tile, numbered i (its num_iid), with `inside` among its values and `nick`
// as its nick.
inline std::string Deal(size_t i, const std::string& inside = "", const std::string& nick = "n") {
    return "<d><nick>" + nick + "</nick><short_title>t" + std::to_string(i) +
           "</short_title><price>1</price><sprice>2</sprice><num_iid>" + std::to_string(i) +
           "</num_iid><sales_num>1</sales_num><stock>2</stock><imagefile>p" + std::to_string(i) +
           "</imagefile><stop_time>2030-1-2 3:04:05</stop_time>" + inside + "</d>";
}

inline std::string Repeated(const std::string& text, size_t times) {
    std::string all;
    all.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

// One internal entity of entityBytes, named from `attributes` attributes spread over six deals
// that all get a tile.
inline std::string EntityNamedFromAttributes(size_t entityBytes, size_t attributes) {
    std::string body =
        "<!DOCTYPE deals [<!ENTITY big \"" + std::string(entityBytes, 'x') + "\">]><deals>";
    for (size_t i = 0; i < 6; ++i)
        body += Deal(i, Repeated("<x a=\"&big;\"/>", attributes / 6));
    return body + "</deals>";
}

// An entity of `references` references to an empty entity, used once in the nick of each of
// `uses` deals, between three plain deals before and three after.
inline std::string ReferencesToAnEmptyEntity(size_t references, size_t uses) {
    std::string body = "<!DOCTYPE deals [<!ENTITY e \"\"><!ENTITY m \"" +
                       Repeated("&e;", references) + "\">]><deals>";
    for (size_t i = 0; i < 3; ++i)
        body += Deal(i);
    for (size_t i = 0; i < uses; ++i)
        body += Deal(100 + i, "", "&m;");
    for (size_t i = 3; i < 6; ++i)
        body += Deal(i);
    return body + "</deals>";
}

// Three deals, the second with `children` empty child elements no tile reads.
inline std::string DealWithEmptyChildren(size_t children) {
    return "<deals>" + Deal(0) + Deal(1, Repeated("<x/>", children)) + Deal(2) + "</deals>";
}

// One entity of about entityBytes of text, markup and references (`plain`: text only), used in
// the nick of the second of three deals.
inline std::string EntityText(size_t entityBytes, bool plain) {
    const std::string content =
        plain ? std::string(entityBytes, 't') : Repeated("&e;<b/>", entityBytes / 7);
    return "<!DOCTYPE deals [<!ENTITY e \"e\"><!ENTITY t \"" + content + "\">]><deals>" + Deal(0) +
           Deal(1, "", "&t;") + Deal(2) + "</deals>";
}

}  // namespace hostile_feeds
