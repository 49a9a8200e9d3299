#pragma once

#include "estimation/spec/ModelSpec.h"
#include "graphics/scene/GraphicAttributeSet.h"

namespace qv {

class CEADDatabase;

// The specification of a graphics procedure: a model specification on the analysis
// database that also carries the user-editable look of the chart, its graphic attributes
// by part name. The procedures add their attributes when they are made; the attribute
// pages edit their styles in place; drawing reads them.
class GraphModelSpec : public ModelSpec {
 public:
  // The attribute set starts with this many buckets: a chart has a handful of parts.
  static constexpr int kAttributeBuckets = 128;

  explicit GraphModelSpec(CEADDatabase* dataset) : ModelSpec(dataset) { attributes_.SetBucketCount(kAttributeBuckets); }

  GraphicAttributeSet* GetAttributes() { return &attributes_; }
  const GraphicAttributeSet* GetAttributes() const { return &attributes_; }
  // Adds a copy of the attribute under its name: 1, or 0 when an attribute of that name
  // is there already (which keeps its style).
  int AddGraphPart(const GraphicAttribute& attribute) { return attributes_.Insert(attribute) != nullptr ? 1 : 0; }

 private:
  GraphicAttributeSet attributes_;
};

}  // namespace qv
