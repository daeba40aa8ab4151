// Text layouts on pango: one line per paragraph without wrapping, the text format's alignment
// applied by offsetting the line inside the layout box, pango's ellipsis for trimming, and
// uniform line spacing by placing each line's baseline itself.
#include <cmath>
#include <string>

#include "platform/base/unique_resource.h"
#include "platform/base/utf_conversion.h"
#include "platform/dwrite/dwrite_test_hooks.h"
#include "platform/dwrite/text_format_base.h"
#include "platform/dwrite/text_format_state.h"

// After the platform headers: glib defines TRUE and FALSE as macros.
#include <pango/pangocairo.h>

namespace brindle::platform {
namespace {

// One font map for the process (fontconfig's fonts), one context per thread over it.
PangoContext* ThreadContext() {
  // The font map is never released, so it outlives the per-thread contexts. Each context is
  // released when its thread ends; a pango layout holds its own reference to its context, so it
  // may live longer than the thread that made it.
  static PangoFontMap* const fontMap = pango_cairo_font_map_new();
  thread_local struct Context {
    PangoContext* context = nullptr;
    ~Context() {
      if (context != nullptr) g_object_unref(context);
    }
  } holder;
  if (holder.context == nullptr) {
    holder.context = pango_font_map_create_context(fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    // ClearType has no equivalent on an X image of unknown sub-pixel order: text is grey-scale.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Without metric hinting, glyph advances are not rounded to whole pixels, so measured widths
    // can be fractional.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    // Pango copies the options, which is why they can be destroyed on the next line.
    pango_cairo_context_set_font_options(holder.context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(holder.context, 96);
  }
  return holder.context;
}

// Other families pass through unchanged, even when not installed, and fontconfig picks the
// substitute. An installed console font keeps its own name.
std::string PangoFamily(const std::string& family) {
  // Stock fontconfig substitutes a proportional face for these; a console font must stay fixed.
  if ((family == "Cascadia Mono" || family == "Consolas") && !FontFamilyInstalled(family)) return "monospace";
  return family;
}

using FontDescription = UniqueResource<PangoFontDescription, &pango_font_description_free>;
using AttributeList = UniqueResource<PangoAttrList, &pango_attr_list_unref>;

// Owns one reference to a pango layout that is kept in step with state(): the constructor and each
// accepted setter end in Rebuild. The text and box size are fixed at construction. GetMetrics and
// Draw use the same height and offset helpers, so a change to one of those moves the reported box
// and the drawn text together.
class PangoTextLayout final : public TextFormatBase<IDWriteTextLayout> {
 public:
  PangoTextLayout(std::u16string_view text, const TextFormatState& format, float maxWidth, float maxHeight)
      : TextFormatBase(format), text_(Utf16ToUtf8(text)), maxWidth_(maxWidth), maxHeight_(maxHeight) {
    layout_ = pango_layout_new(ThreadContext());
    // The length is in UTF-8 bytes. The text is set once here, as Rebuild changes only formatting.
    pango_layout_set_text(layout_, text_.c_str(), static_cast<int>(text_.size()));
    Rebuild();
  }
  ~PangoTextLayout() override { g_object_unref(layout_); }

  HRESULT GetMetrics(DWRITE_TEXT_METRICS* metrics) override {
    if (metrics == nullptr) return E_INVALIDARG;
    PangoRectangle logical{};
    pango_layout_get_extents(layout_, nullptr, &logical);
    // Pango measures in 1/PANGO_SCALE of a pixel, with a scale of 1024: a logical width of 51200
    // is 50 pixels.
    const float width = static_cast<float>(logical.width) / PANGO_SCALE;
    const float height = Height(logical);
    *metrics = {};
    metrics->left = LineOffsetX(width);
    metrics->top = LineOffsetY(height);
    metrics->widthIncludingTrailingWhitespace = width;
    metrics->width = WidthWithoutTrailingWhitespace(width);
    metrics->height = height;
    metrics->layoutWidth = maxWidth_;
    metrics->layoutHeight = maxHeight_;
    metrics->lineCount = static_cast<UINT32>(pango_layout_get_line_count(layout_));
    return S_OK;
  }
  float GetMaxWidth() override { return maxWidth_; }
  float GetMaxHeight() override { return maxHeight_; }

  void Draw(cairo_t* cairo, float x, float y, bool clip) {
    PangoRectangle logical{};
    pango_layout_get_extents(layout_, nullptr, &logical);
    const float width = static_cast<float>(logical.width) / PANGO_SCALE;
    const float height = Height(logical);
    // A cairo clip can only be narrowed, so the save and restore pair is what gives the caller its
    // former clip back.
    cairo_save(cairo);
    if (clip) {
      cairo_rectangle(cairo, x, y, maxWidth_, maxHeight_);
      cairo_clip(cairo);
    }
    // pango_cairo_show_layout would space lines by the font's own height, so uniform spacing has
    // to draw them one at a time.
    if (Uniform()) {
      DrawUniformLines(cairo, x + LineOffsetX(width), y + LineOffsetY(height));
    } else {
      cairo_move_to(cairo, x + LineOffsetX(width), y + LineOffsetY(height));
      pango_cairo_show_layout(cairo, layout_);
    }
    cairo_restore(cairo);
  }

  int UnknownGlyphs() const { return pango_layout_get_unknown_glyphs_count(layout_); }

 protected:
  void OnFormatChanged() override { Rebuild(); }

 private:
  bool Wraps() const { return state().wordWrapping == DWRITE_WORD_WRAPPING_WRAP; }
  bool Uniform() const { return state().lineSpacingMethod == DWRITE_LINE_SPACING_METHOD_UNIFORM; }

  // Uniform height ignores the font: 3 lines at a spacing of 20 give 60.
  float Height(const PangoRectangle& logical) const {
    if (Uniform()) return state().lineSpacing * static_cast<float>(pango_layout_get_line_count(layout_));
    return static_cast<float>(logical.height) / PANGO_SCALE;
  }

  // Line i's baseline lies i line heights and the baseline distance below the top.
  void DrawUniformLines(cairo_t* cairo, float left, float top) {
    PangoLayoutIter* lines = pango_layout_get_iter(layout_);
    int index = 0;
    // Pango gives even an empty text one line, so the body can run before the first test.
    do {
      PangoRectangle logical{};
      pango_layout_iter_get_line_extents(lines, nullptr, &logical);
      const float lineX = static_cast<float>(logical.x) / PANGO_SCALE;
      // A single line is drawn from its baseline, whereas a whole layout is drawn from its top
      // left corner. With top 4, spacing 20 and baseline 15, the line at index 2 goes to 4 + 40 +
      // 15 = 59. lineX carries the alignment that pango applied when wrapping.
      cairo_move_to(cairo, left + lineX, top + state().lineSpacing * static_cast<float>(index) + state().baseline);
      pango_cairo_show_layout_line(cairo, pango_layout_iter_get_line_readonly(lines));
      ++index;
    } while (pango_layout_iter_next_line(lines));
    pango_layout_iter_free(lines);
  }

  // Applies the whole state again on every call. Each branch below must set width, alignment and
  // ellipsizing, because the layout keeps whatever an earlier call chose; leaving one out would
  // let a former mode show through.
  void Rebuild() {
    const TextFormatState& format = state();
    FontDescription font(pango_font_description_new());
    pango_font_description_set_family(font.get(), PangoFamily(format.family).c_str());
    // The cast works because both enumerations use the same numeric scale, with 400 for normal and
    // 700 for bold.
    pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(format.weight));
    pango_font_description_set_style(font.get(), format.style == DWRITE_FONT_STYLE_ITALIC    ? PANGO_STYLE_ITALIC
                                                 : format.style == DWRITE_FONT_STYLE_OBLIQUE ? PANGO_STYLE_OBLIQUE
                                                                                              : PANGO_STYLE_NORMAL);
    // An absolute size is in pixels times PANGO_SCALE, so 14 becomes 14336. The plain size setter
    // would take points and scale them by the resolution.
    pango_font_description_set_absolute_size(font.get(), format.sizePixels * PANGO_SCALE);
    pango_layout_set_font_description(layout_, font.get());

    AttributeList attributes(pango_attr_list_new());
    if (!format.locale.empty()) {
      // The list takes ownership of the attribute, so it is not freed here.
      pango_attr_list_insert(attributes.get(),
                             pango_attr_language_new(pango_language_from_string(Utf16ToUtf8(format.locale).c_str())));
    }
    pango_layout_set_attributes(layout_, attributes.get());

    const int boxWidth = static_cast<int>(std::lround(maxWidth_ * PANGO_SCALE));
    if (Wraps()) {
      pango_layout_set_width(layout_, boxWidth);
      // Breaks between words, and inside a word only when it does not fit on a line by itself.
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_alignment(layout_, format.textAlignment == DWRITE_TEXT_ALIGNMENT_TRAILING ? PANGO_ALIGN_RIGHT
                                          : format.textAlignment == DWRITE_TEXT_ALIGNMENT_CENTER ? PANGO_ALIGN_CENTER
                                                                                                 : PANGO_ALIGN_LEFT);
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
    } else {
      // Without wrapping, LineOffsetX does the aligning, so pango must stay at left or the shift
      // would be applied twice.
      pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
      if (format.ellipsis) {
        pango_layout_set_width(layout_, boxWidth);
        pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
      } else {
        // A width of -1 means no limit: long text runs past the box unless Draw is asked to clip.
        pango_layout_set_width(layout_, -1);
        pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
      }
    }
  }

  // Wrapped lines are already placed by pango within the box width. Otherwise a line of 50 in a
  // box of 200 starts at 150 when trailing and 75 when centred. A line of 260 centred gives -30,
  // so it overhangs both sides equally.
  float LineOffsetX(float lineWidth) const {
    if (Wraps()) return 0;
    switch (state().textAlignment) {
      case DWRITE_TEXT_ALIGNMENT_TRAILING: return maxWidth_ - lineWidth;
      case DWRITE_TEXT_ALIGNMENT_CENTER: return (maxWidth_ - lineWidth) / 2;
      default: return 0;
    }
  }

  // Pango is given no box height, so vertical placement is done here in both wrapping modes. Text
  // taller than the box gets a negative offset for FAR and CENTER and starts above it.
  float LineOffsetY(float height) const {
    switch (state().paragraphAlignment) {
      case DWRITE_PARAGRAPH_ALIGNMENT_FAR: return maxHeight_ - height;
      case DWRITE_PARAGRAPH_ALIGNMENT_CENTER: return (maxHeight_ - height) / 2;
      default: return 0;
    }
  }

  float WidthWithoutTrailingWhitespace(float width) const {
    std::size_t end = text_.size();
    while (end > 0 && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
    if (end == text_.size()) return width;
    // Measures on a copy, so the layout that is drawn keeps its full text. The copy has the same
    // font and width settings. Text of blanks only is cut to nothing.
    PangoLayout* trimmed = pango_layout_copy(layout_);
    pango_layout_set_text(trimmed, text_.c_str(), static_cast<int>(end));
    PangoRectangle logical{};
    pango_layout_get_extents(trimmed, nullptr, &logical);
    g_object_unref(trimmed);
    return static_cast<float>(logical.width) / PANGO_SCALE;
  }

  std::string text_;
  float maxWidth_;
  float maxHeight_;
  PangoLayout* layout_ = nullptr;
};

}  // namespace

IDWriteTextLayout* CreatePangoTextLayout(std::u16string_view text, const TextFormatState& format, float maxWidth,
                                         float maxHeight) {
  return new PangoTextLayout(text, format, maxWidth, maxHeight);
}

bool DrawTextLayoutWithCairo(IDWriteTextLayout* layout, cairo_t* cairo, float x, float y, bool clip) {
  // The cast gives null for a null layout as well as for one of another class, so both return
  // false with nothing drawn.
  auto* ours = dynamic_cast<PangoTextLayout*>(layout);
  if (ours == nullptr) return false;
  ours->Draw(cairo, x, y, clip);
  return true;
}

int TextLayoutUnknownGlyphCount(IDWriteTextLayout* layout) {
  auto* ours = dynamic_cast<PangoTextLayout*>(layout);
  return ours == nullptr ? -1 : ours->UnknownGlyphs();
}

}  // namespace brindle::platform
