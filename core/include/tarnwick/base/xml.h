// Core's XML: the codec library's one reader (a flat list of elements in
// document order, character references decoded, an index of elements by
// their id attribute) under core's names. See base/xml.h for its refusal
// texts and limits.
#pragma once

#include "tarnwick/codecs/base/xml.h"

namespace tarnwick {

using codecs::decode_xml_text;
using codecs::parse_float_list;
using codecs::parse_uint_list;
using codecs::xml_attribute;
using codecs::xml_each_child;
using codecs::xml_first_child;
using codecs::xml_same_name;
using codecs::XmlAttribute;
using codecs::XmlDocument;
using codecs::XmlElement;

}  // namespace tarnwick
