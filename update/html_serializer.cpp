// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "update/html_serializer.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace orv {
namespace {

std::string_view View(const GumboStringPiece& piece) {
    return {piece.data, piece.length};
}

bool IsHtml(const GumboElement& element, std::initializer_list<GumboTag> tags) {
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    for (const GumboTag tag : tags) {
        if (element.tag == tag)
            return true;
    }
    return false;
}

// Elements that are written without content and without an end tag.
bool SerializesAsVoid(const GumboElement& element) {
    return IsHtml(element,
                  {GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND,
                   GUMBO_TAG_BR, GUMBO_TAG_COL, GUMBO_TAG_EMBED, GUMBO_TAG_FRAME, GUMBO_TAG_HR,
                   GUMBO_TAG_IMG, GUMBO_TAG_INPUT, GUMBO_TAG_KEYGEN, GUMBO_TAG_LINK, GUMBO_TAG_META,
                   GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_WBR});
}

// Text inside these is written as it is. The parse runs without scripting,
// so noscript content is ordinary text.
bool HoldsRawText(const GumboNode* parent) {
    return parent && (parent->type == GUMBO_NODE_ELEMENT || parent->type == GUMBO_NODE_TEMPLATE) &&
           IsHtml(parent->v.element,
                  {GUMBO_TAG_STYLE, GUMBO_TAG_SCRIPT, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME,
                   GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES, GUMBO_TAG_PLAINTEXT});
}

std::string TagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN && element.tag_namespace != GUMBO_NAMESPACE_SVG)
        return gumbo_normalized_tagname(element.tag);
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
        if (const char* adjusted = gumbo_normalize_svg_tagname(&original))
            return adjusted;
        if (element.tag != GUMBO_TAG_UNKNOWN)
            return gumbo_normalized_tagname(element.tag);
    }
    // The tokenizer lower-cases ASCII letters of tag names.
    std::string name(View(original));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

std::string AttributeName(const GumboAttribute& attribute) {
    std::string local = attribute.name;
    switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XML:
        return "xml:" + local;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        return local == "xmlns" ? local : "xmlns:" + local;
    case GUMBO_ATTR_NAMESPACE_XLINK:
        return "xlink:" + local;
    case GUMBO_ATTR_NAMESPACE_NONE:
        break;
    }
    return local;
}

enum class EscapeMode { Text, Attribute };

void AppendEscaped(std::string& out, std::string_view text, EscapeMode mode) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            out += "&amp;";
        } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out += "&nbsp;";
            ++i;
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"' && mode == EscapeMode::Attribute) {
            out += "&quot;";
        } else {
            out += c;
        }
    }
}

void AppendStartTag(std::string& out, const GumboElement& element, const std::string& name) {
    out += '<';
    out += name;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
        out += ' ';
        out += AttributeName(attribute);
        out += "=\"";
        AppendEscaped(out, attribute.value, EscapeMode::Attribute);
        out += '"';
    }
    out += '>';
}

const GumboVector& ChildrenOf(const GumboNode& node) {
    return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

bool IsElement(const GumboNode& node) {
    return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE;
}

// One node's own text: an element's start tag (or its end tag when closing),
// or a text or comment node whole.
void AppendNode(std::string& out, const GumboNode& node) {
    switch (node.type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        if (HoldsRawText(node.parent))
            out += node.v.text.text;
        else
            AppendEscaped(out, node.v.text.text, EscapeMode::Text);
        break;
    case GUMBO_NODE_COMMENT:
        out += "<!--";
        out += node.v.text.text;
        out += "-->";
        break;
    case GUMBO_NODE_DOCUMENT:
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        break;
    }
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

std::optional<std::string> OuterHtml(const GumboNode& element,
                                     const std::function<bool(std::size_t written)>& goOn) {
    std::string out;
    // Elements whose content is being written, with the next child to write.
    struct Open {
        const GumboNode* node;
        unsigned next;
        std::string name;
    };
    std::vector<Open> open;
    auto enter = [&](const GumboNode& node) {
        if (!IsElement(node)) {
            AppendNode(out, node);
            return;
        }
        std::string name = TagName(node.v.element);
        AppendStartTag(out, node.v.element, name);
        if (!SerializesAsVoid(node.v.element))
            open.push_back({&node, 0, std::move(name)});
    };
    enter(element);
    while (!open.empty()) {
        Open& top = open.back();
        const GumboVector& children = ChildrenOf(*top.node);
        if (top.next < children.length) {
            const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
            if (!goOn(out.size()))
                return std::nullopt;
            enter(*child);
            continue;
        }
        out += "</";
        out += top.name;
        out += '>';
        open.pop_back();
    }
    if (!goOn(out.size()))
        return std::nullopt;
    return WithCrLf(out);
}

const GumboNode* BodyOf(const GumboNode& document) {
    const GumboVector& top = document.v.document.children;
    for (unsigned i = 0; i < top.length; ++i) {
        const auto* html = static_cast<const GumboNode*>(top.data[i]);
        if (html->type != GUMBO_NODE_ELEMENT || !IsHtml(html->v.element, {GUMBO_TAG_HTML}))
            continue;
        const GumboVector& children = html->v.element.children;
        for (unsigned j = 0; j < children.length; ++j) {
            const auto* child = static_cast<const GumboNode*>(children.data[j]);
            if (child->type == GUMBO_NODE_ELEMENT &&
                IsHtml(child->v.element, {GUMBO_TAG_BODY, GUMBO_TAG_FRAMESET}))
                return child;
        }
        return nullptr;
    }
    return nullptr;
}

} // namespace orv
