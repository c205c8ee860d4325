#pragma once
// The histogram of a query's sample (one value per run that produced one) and the summary text that every
// histogram chart carries.
#include <cstdint>
#include <string>
#include <vector>

#include "smc/records.h"

// No histogram has more buckets than this: a width or count setting that asks for more is widened to it.
inline constexpr uint64_t kMaxHistogramBuckets = 1000000;

// Fills `data` from `values` (an empty sample leaves it as it was): extremes, mean, bucket geometry and
// counts. A width setting above 0 wins over a count setting; 0 for both is automatic. `continuous` is false
// for integer-valued samples, whose buckets have whole widths.
void buildHistogram(FrequencyData& data, bool continuous, uint64_t countSetting, double widthSetting,
                    const std::vector<double>& values, uint64_t runs, const std::string& label);

// The summary: parameters (when alpha > 0), runs displayed and remaining, the sample's span or set, and the
// Student-t estimate of its mean (two values or more and alpha > 0).
std::string describeSample(const FrequencyData& data, double alpha, double epsilon);
