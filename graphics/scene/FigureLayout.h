#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

class GraphElementSet;

// The texts of the figure windows, kept as users have always seen them.
namespace figure_texts {
inline constexpr std::string_view kFigureCaption = "Figure";
inline constexpr std::string_view kMultiPanelCaption = "Foo bar baz";
inline constexpr std::string_view kSaveAs = "Save &As...";
inline constexpr std::string_view kPrint = "&Print...";
inline constexpr std::string_view kPrintPreview = "Print Pre&view...";
inline constexpr std::string_view kClose = "&Close";
inline constexpr std::string_view kResetSize = "&Reset Size";
inline constexpr std::string_view kFileMenu = "&File";
inline constexpr std::string_view kViewMenu = "&View";
inline constexpr std::string_view kChangeImageSize = "&Change Image Size";
inline constexpr std::string_view kChangeColumns = "&Change Columns";
inline constexpr std::string_view kSaveTitle = "Save Graphic";
inline constexpr std::string_view kColumnsCaption = "Set number of columns of graphs";
inline constexpr std::string_view kColumnsText = "Set Number of columns in which to display graphs";
inline constexpr std::string_view kColumnsRange = "Please enter an integer between 1 and %d";
inline constexpr std::string_view kImageSizeCaption = "Image Size";
inline constexpr int kFigureHelpId = 7013;
}  // namespace figure_texts

// Where the panels of a multi-panel figure go. All figures share one panel shape: the
// widest world aspect among them; the image is a given number of pixels wide and the
// panels fill it in rows of `columns`.
struct PanelGrid {
  int columns = 1;
  int rows = 0;
  int panelWidth = 0;
  int panelHeight = 0;
  int imageHeight = 0;

  // The top-left corner of panel i (from 0) in the image.
  int X(int i) const { return (i % columns) * panelWidth; }
  int Y(int i) const { return (i / columns) * panelHeight; }
};

// One printed panel: which figure, and where on its page (hundredths of an inch).
struct PrintedPanel {
  int figure = 0;
  int x = 0;
  int y = 0;
};

namespace figure_layout {

inline constexpr int kDefaultImageSize = 300;
inline constexpr int kMostColumns = 3;
inline constexpr int kMostChosenColumns = 15;
// The top margin of every printed page, in hundredths of an inch.
inline constexpr int kPrintTop = 50;
inline constexpr int kFileNameLimit = 256;

// Columns of a new window: every figure side by side up to three.
int InitialColumns(int figureCount);
// The most columns the column dialog offers.
int MostColumns(int figureCount);
// Empty when the value is a column count the dialog accepts, else its message.
std::string CheckColumns(int value, int most);

// The widest width / height of the figures' world rectangles with margin (0 for none),
// from each figure's element set (null sets are passed over). A figure with an empty
// extent counts with its widened world, as it is drawn.
double Aspect(const std::vector<const GraphElementSet*>& figures);

// The grid of `count` panels in an image `imageWidth` pixels wide.
PanelGrid Grid(int imageWidth, int columns, double aspect, int count);

// The pages of a printout on pages pageWidth by pageHeight (hundredths of an inch): rows
// from the top margin down, a new page when the next row would pass the page's foot. No
// page is started after the last row.
std::vector<std::vector<PrintedPanel>> PrintPages(int pageWidth, int pageHeight, int imageWidth, int columns,
                                                  double aspect, int count, int* panelWidth, int* panelHeight);

// The name of a saved picture with the chosen format's extension, from the format's
// extension list ("*.BMP;*.DIB;*.RLE"): a name ending in a dot or without an extension
// gets the first extension; one whose extension is in the list (case ignored) stays;
// any other gets the first extension appended. Never longer than the file name limit.
std::string AppendDefaultExtension(std::string_view name, std::string_view extensions);

}  // namespace figure_layout

}  // namespace qv
