// The room editor window: the room panel with its workstation tiles, the edits for the room name and
// the number of workstations, and the commands that generate, drag, save and load the tiles.
#pragma once

#include "application.h"
#include "extctrls.h"
#include "forms.h"
#include "menus.h"
#include "stdctrls.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TForm1 : public TForm {
public:
    TForm1();
    ~TForm1() override;

    TButton BT_Create;
    TButton BT_Load;
    TButton BT_Save;
    TButton Button1;
    TEdit Ed_Anz;
    TEdit Ed_Raum;
    TMainMenu MainMenu1;
    TMenuItem MenuItem1;
    TMenuItem MenuItem2;
    TPanel Panel1;

    void FormCreate(TObject *Sender);
    void BT_CreateClick(TObject *Sender);
    void BT_LoadClick(TObject *Sender);
    void BT_SaveClick(TObject *Sender);
    void Button1Click(TObject *Sender);
    void SC_MouseDown(TObject *Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void SC_MouseMove(TObject *Sender, TShiftState Shift, int32_t X, int32_t Y);
    void SC_MouseUp(TObject *Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

private:
    friend struct TForm1Probe; // lets the tests look at the tile table

    // The layout file's section and key names.
    static constexpr const char *RAEUME_SEC = "Raeume";
    static constexpr const char *ANZ_ENTRY = "Anzahl";
    static constexpr const char *NAMEN_ENTRY = "Namen";

    // The tile table: slots 1 to ANZ hold live tiles, ANZ is at most 40, and no slot above ANZ holds
    // a live tile. Slot 0 is never used. A count of 0 or less means that there are no tiles.
    int32_t ANZ = 0;
    std::array<TImage *, 41> SC_BILD{};
    // The drag state: a left press on a tile until the next release, and where the tile was grabbed.
    bool LEFTCLICK = false;
    int32_t X_ORIG = 0;
    int32_t Y_ORIG = 0;

    // Removes all tiles; afterwards ANZ is 0.
    void LOESCHEALLES();
    // Creates the tile of slot N (1 to 40) at Left X and Top Y; the caller sets ANZ.
    void ERZEUGEBILD(int32_t N, int32_t X, int32_t Y);
    void AnnounceTiles(const char *How);
};

// The text of the display metrics report: six lines, each a label and the value that `Metric`
// gives for that metric's index, separated by carriage returns.
std::string SystemMetricsReport(const std::function<int32_t(int32_t Index)> &Metric);
