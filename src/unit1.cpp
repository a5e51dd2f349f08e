#include "unit1.h"

#include "dialogs.h"
#include "exceptions.h"
#include "inifile.h"
#include "intconv.h"
#include "stringlist.h"
#include "sysmetrics.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr int32_t TileSize = 100;
constexpr int32_t MaxTiles = 40;

// The layout file, in the current directory.
const std::string LayoutFileName = "screens.lay";

} // namespace

TForm1::TForm1() {
    // The stored description of the window.
    SetCaption("Form1");
    SetBounds(45, 39, 979, 699);
    OnCreate = Forms::MethodOf(this, &TForm1::FormCreate);

    MenuItem1.SetCaption("MenuItem1");
    MenuItem2.SetCaption("MenuItem2");
    MainMenu1.Add(MenuItem1);
    MenuItem1.Add(MenuItem2);
    SetMenu(MainMenu1);

    Panel1.SetParent(this);
    Panel1.SetAccessibleName("Room");
    Panel1.SetBounds(216, 16, 744, 608);
    Panel1.SetColor(11917198);
    Panel1.OnMouseUp = Forms::MethodOf(this, &TForm1::SC_MouseUp);

    BT_Create.SetParent(this);
    BT_Create.SetBounds(64, 184, 75, 25);
    BT_Create.SetCaption("BT_Create");
    BT_Create.OnClick = Forms::MethodOf(this, &TForm1::BT_CreateClick);

    BT_Load.SetParent(this);
    BT_Load.SetBounds(64, 224, 75, 25);
    BT_Load.SetCaption("BT_Load");
    BT_Load.OnClick = Forms::MethodOf(this, &TForm1::BT_LoadClick);

    BT_Save.SetParent(this);
    BT_Save.SetBounds(64, 264, 75, 25);
    BT_Save.SetCaption("BT_Save");
    BT_Save.OnClick = Forms::MethodOf(this, &TForm1::BT_SaveClick);

    Ed_Raum.SetParent(this);
    Ed_Raum.SetBounds(64, 80, 80, Ed_Raum.NaturalHeight());
    Ed_Raum.SetText("r101");
    Ed_Raum.SetAccessibleName("Room name");

    Ed_Anz.SetParent(this);
    Ed_Anz.SetBounds(64, 112, 80, Ed_Anz.NaturalHeight());
    Ed_Anz.SetText("5");
    Ed_Anz.SetNumbersOnly(true);
    Ed_Anz.SetAccessibleName("Number of workstations");

    Button1.SetParent(this);
    Button1.SetBounds(64, 352, 120, 25);
    Button1.SetCaption("Sys-Metrics");
    Button1.OnClick = Forms::MethodOf(this, &TForm1::Button1Click);

    SetTabOrder({&BT_Create, &BT_Load, &BT_Save, &Ed_Raum, &Ed_Anz, &Button1});
    SetActiveControl(&BT_Create);
}

TForm1::~TForm1() { LOESCHEALLES(); }

void TForm1::FormCreate(TObject *) {
    ANZ = 0;
    LEFTCLICK = false;
}

// ---- Workstation tiles --------------------------------------------------------------------------

void TForm1::LOESCHEALLES() {
    for (int32_t K = 1; K <= std::min(ANZ, MaxTiles); ++K) {
        DestroyComponent(SC_BILD[K]);
        SC_BILD[K] = nullptr;
    }
    ANZ = 0;
}

namespace {
std::string TilePlace(const TImage &Tile) { return IntToStr(Tile.Left()) + ", " + IntToStr(Tile.Top()); }
// What a screen reader reads for a tile, and hears once it has been dragged: "Client 3 at 366, 270".
std::string TileReading(const TImage &Tile) { return Tile.AccessibleName() + " at " + TilePlace(Tile); }
} // namespace

void TForm1::ERZEUGEBILD(int32_t N, int32_t X, int32_t Y) {
    TImage *Tile = InsertComponent(std::make_unique<TImage>());
    SC_BILD.at(N) = Tile;
    // A screen reader reads the tile by its slot, as the layout file names it, and where it stands:
    // both in the name, since Orca's flat review and mouse review read a name and no description.
    Tile->SetAccessibleName("Client " + IntToStr(N));
    Tile->OnAccessibleName = [Tile] { return TileReading(*Tile); };
    Tile->OnAccessibleDescription = [Tile] { return "PC at " + TilePlace(*Tile); };
    Tile->SetParent(&Panel1);
    Tile->SetVisible(true);
    Tile->SetWidth(TileSize);
    Tile->SetHeight(TileSize);
    Tile->Picture().Bitmap().SetWidth(Tile->Width());
    Tile->Picture().Bitmap().SetHeight(Tile->Height());
    Tile->SetLeft(X);
    Tile->SetTop(Y);
    Tile->OnMouseDown = Forms::MethodOf(this, &TForm1::SC_MouseDown);
    Tile->OnMouseMove = Forms::MethodOf(this, &TForm1::SC_MouseMove);
    Tile->OnMouseUp = Forms::MethodOf(this, &TForm1::SC_MouseUp);
}

void TForm1::BT_CreateClick(TObject *) {
    LOESCHEALLES();
    ANZ = StrToInt(Ed_Anz.Text());
    if (ANZ > MaxTiles)
        ANZ = MaxTiles;
    if (ANZ == 0)
        throw EDivByZero("Division by zero");
    // Wide arithmetic: the quotient of INT32_MIN and -1 would not fit.
    const auto DX = static_cast<int32_t>((int64_t{Panel1.Width()} - TileSize) / ANZ);
    const int32_t DY = 10;
    for (int32_t N = 1; N <= ANZ; ++N)
        ERZEUGEBILD(N, static_cast<int32_t>(int64_t{N - 1} * DX + 10), (N - 1) * DY + 10);
    AnnounceTiles("generated");
}

// For a screen reader's user, who does not see the room change: how many tiles it now holds.
void TForm1::AnnounceTiles(const char *How) {
    const int32_t Count = Panel1.ControlCount();
    Panel1.Announce(IntToStr(Count) + (Count == 1 ? " workstation " : " workstations ") + How);
}

// ---- Dragging tiles -----------------------------------------------------------------------------

void TForm1::SC_MouseDown(TObject *Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
    if (Button != TMouseButton::mbLeft)
        return;
    LEFTCLICK = true;
    TImage &SC = Forms::As<TImage>(Sender);
    X_ORIG = X;
    Y_ORIG = Y;
    SC.SetCursor(crDrag);
}

void TForm1::SC_MouseMove(TObject *Sender, TShiftState, int32_t X, int32_t Y) {
    TImage &SC = Forms::As<TImage>(Sender);
    if (!LEFTCLICK)
        return;
    // Wide: a tile loaded at an extreme position must simply fail the bounds test.
    const int64_t XX = int64_t{SC.Left()} + X - X_ORIG;
    if (XX > 0 && XX < int64_t{Panel1.Width()} - SC.Width())
        SC.SetLeft(static_cast<int32_t>(XX));
    const int64_t YY = int64_t{SC.Top()} + Y - Y_ORIG;
    if (YY > 0 && YY < int64_t{Panel1.Height()} - SC.Height())
        SC.SetTop(static_cast<int32_t>(YY));
}

void TForm1::SC_MouseUp(TObject *Sender, TMouseButton, TShiftState, int32_t, int32_t) {
    auto *SC = dynamic_cast<TImage *>(Sender);
    if (SC)
        SC->SetCursor(crDefault);
    // A screen reader's user hears where the dragged tile now stands, once the drag has ended.
    if (SC && LEFTCLICK)
        Panel1.Announce(TileReading(*SC));
    LEFTCLICK = false;
}

// ---- Saving and loading rooms -------------------------------------------------------------------

// The whole room goes to the file in one rewrite: a save that fails, or a crash during it, leaves the
// file as it was before the save.
void TForm1::BT_SaveClick(TObject *) {
    TIniFile INIFILE(LayoutFileName);
    INIFILE.SetCacheUpdates(true);
    INIFILE.WriteInteger(RAEUME_SEC, ANZ_ENTRY, 1);
    const std::string RAUM = Ed_Raum.Text();
    INIFILE.WriteString(RAEUME_SEC, NAMEN_ENTRY, RAUM);
    INIFILE.WriteInteger(RAUM, ANZ_ENTRY, ANZ);
    for (int32_t N = 1; N <= ANZ; ++N) {
        const std::string DATEN = "PC," + IntToStr(SC_BILD[N]->Left()) + "," + IntToStr(SC_BILD[N]->Top());
        INIFILE.WriteString(RAUM, "Client" + IntToStr(N), DATEN);
    }
    INIFILE.UpdateFile();
}

// Brings back the room saved last. The count is kept in step with the tiles made so far: a record
// that fails to load leaves the tiles before it, and ANZ counts exactly those. A hand-edited count
// above 40 loads the first 40 tiles; a count of 0 or less loads none and stays as it is.
void TForm1::BT_LoadClick(TObject *) {
    LOESCHEALLES();
    TIniFile INIFILE(LayoutFileName);
    const std::string RAUM = INIFILE.ReadString(RAEUME_SEC, NAMEN_ENTRY, "");
    const int32_t Count = INIFILE.ReadInteger(RAUM, ANZ_ENTRY, 0);
    if (Count <= 0) {
        ANZ = Count;
        AnnounceTiles("loaded");
        return;
    }
    TStringList DATEN;
    for (int32_t N = 1; N <= std::min(Count, MaxTiles); ++N) {
        DATEN.SetCommaText(INIFILE.ReadString(RAUM, "Client" + IntToStr(N), ""));
        const int32_t Top = StrToInt(DATEN[2]);
        const int32_t Left = StrToInt(DATEN[1]);
        ERZEUGEBILD(N, Left, Top);
        ANZ = N;
    }
    AnnounceTiles("loaded");
}

// ---- Display metrics report ---------------------------------------------------------------------

std::string SystemMetricsReport(const std::function<int32_t(int32_t Index)> &Metric) {
    static constexpr char RET = '\r';
    static constexpr std::pair<const char *, int32_t> Rows[] = {
        {"SM_CYCAPTION= ", SM_CYCAPTION},   {"SM_CYBORDER= ", SM_CYBORDER}, {"SM_CYFULLSCREEN= ", SM_CYFULLSCREEN},
        {"SM_CYMAXIMIZED= ", SM_CYMAXIMIZED}, {"SM_CYSCREEN= ", SM_CYSCREEN}, {"SM_CYMENU= ", SM_CYMENU},
    };
    std::string Text;
    for (const auto &[Label, Index] : Rows) {
        if (!Text.empty())
            Text += RET;
        Text += Label + IntToStr(Metric(Index));
    }
    return Text;
}

void TForm1::Button1Click(TObject *) { ShowMessage(SystemMetricsReport(GetSystemMetrics)); }
