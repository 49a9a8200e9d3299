#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "graphics/scene/GraphKey.h"
#include "graphics/scene/GraphStyle.h"

namespace qv {

// A named style of a scene: elements name the part that draws them. A part owns a copy
// of its style (none until SetStyle); copying a part copies the style, so two copies
// never share one.
class GraphPart {
 public:
  static constexpr std::string_view kDefaultName = "default";

  GraphPart() : GraphPart(kDefaultName) {}
  explicit GraphPart(std::string_view name) : key_(name), name_(name) {}
  GraphPart(std::string_view name, const GraphStyle& style) : GraphPart(name) { SetStyle(style); }
  GraphPart(const GraphPart& other) { Assign(other); }
  GraphPart& operator=(const GraphPart& other) {
    Assign(other);
    return *this;
  }
  virtual ~GraphPart() = default;

  // Keeps a copy of the style in place of the old one.
  void SetStyle(const GraphStyle& style) { style_ = std::make_unique<GraphStyle>(style); }
  GraphStyle* GetStyle() { return style_.get(); }
  const GraphStyle* GetStyle() const { return style_.get(); }
  const GraphKey& GetKey() const { return key_; }
  const std::string& GetName() const { return name_; }
  void SetName(std::string_view name) {
    name_ = name;
    key_.SetName(name);
  }
  // Name, key and a copy of the style.
  void Assign(const GraphPart& other) {
    if (&other == this) return;
    key_ = other.key_;
    name_ = other.name_;
    style_ = other.style_ ? std::make_unique<GraphStyle>(*other.style_) : nullptr;
  }
  void CopyFrom(const GraphPart& other) { Assign(other); }

 private:
  GraphKey key_;
  std::string name_;
  std::unique_ptr<GraphStyle> style_;
};

}  // namespace qv
