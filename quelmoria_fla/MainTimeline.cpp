/*
 * Runs the game scripts of the main timeline. The preloader waits until the movie is loaded, the
 * title waits for a click, and the game frame builds level 0, hooks up the buttons and starts a
 * one-second clock. Boards are built from layout tables into pieces that are stored as "tramoN"
 * properties on the Object class and read back through tramo. The check compares each piece's
 * rotation against the level's solution table. It then either shows the water clip or moves on to
 * the next level. The fields nivel, contador, a, controlcomprobar and superado carry the state
 * between these handlers, and controlcomprobar gates the check and the restarts.
 */
#include "quelmoria_fla/MainTimeline.h"

#include "pieces/agua.h"
#include "pieces/codo.h"
#include "pieces/recta.h"
#include "player/script.h"
#include "quelmoria_fla/symbols.h"

namespace quelmoria_fla {

using player::deref;
using player::MouseEvent;
using player::Object;
using player::Value;

namespace {

// Whole numbers print without decimals, so clave(3) gives "tramo3", the same key for the counter
// ii and for pieza.
std::string clave(double n) { return "tramo" + player::numberToString(n); }

}  // namespace

Object& MainTimeline::registro() { return player().objectClass(); }

std::shared_ptr<player::MovieClip> MainTimeline::tramo(double n) {
  auto p = registro().getProperty(clave(n)).as<player::MovieClip>();
  // The lookup fails when no piece is stored under the key or the stored value is not a MovieClip.
  if (!p) throw player::ScriptError("null reference: " + clave(n));
  return p;
}

MainTimeline::MainTimeline() {
  // Frame indexes here are zero-based: 137 is frame 138 and kFrameTitle - 1 is frame 300.
  addFrameScript(kFramePreloader - 1, &MainTimeline::frame1, 137, &MainTimeline::frame138, kFrameTitle - 1,
                 &MainTimeline::frame300, kFrameGame - 1, &MainTimeline::frame301, kFrameClosing - 1,
                 &MainTimeline::frame302);
}

player::Stage& MainTimeline::escenario() { return deref(stage(), "stage"); }

void MainTimeline::limpiarescenario() {
  // Counts down from the child count to 1, removing the top child each time; the child at index 0
  // stays.
  i = escenario().numChildren();
  while (i > 1) {
    escenario().removeChildAt(static_cast<int>(i) - 1);
    i = i - 1;
  }
}

// ---- preloader, title, closing screen ------------------------------------

void MainTimeline::frame1() {
  // The timeline waits here until loading calls play.
  stop();
  addEventListener(player::Event::ENTER_FRAME, this, &MainTimeline::loading);
}

void MainTimeline::loading(player::Event&) {
  auto info = player().loaderInfo();
  double cargado = static_cast<double>(info.bytesLoaded);
  double total = static_cast<double>(info.bytesTotal);
  // The listener is removed before play, so play runs only once.
  if (cargado >= total) {
    removeEventListener(player::Event::ENTER_FRAME, this, &MainTimeline::loading);
    play();
  }
}

void MainTimeline::frame138() {}

void MainTimeline::frame300() {
  stop();
  deref(empezarjuego, "empezarjuego").addEventListener(MouseEvent::CLICK, this, &MainTimeline::empezadorjuego);
}

void MainTimeline::empezadorjuego(MouseEvent&) { nextFrame(); }

void MainTimeline::frame302() {
  deref(nuevo, "nuevo").addEventListener(MouseEvent::CLICK, this, &MainTimeline::nuevojuego);
}

void MainTimeline::nuevojuego(MouseEvent&) {
  // The panel goes back to its won frame before returning to frame 301, whose script starts a
  // fresh game.
  deref(panelfinal, "panelfinal").gotoAndStop(S_54::kFrameWon);
  prevFrame();
}

// ---- start of a game ---------------------------------------------------------

void MainTimeline::iniciarReloj() {
  // The interval id is kept as a Value, and clearInterval gets it back through toUint32.
  a = Value(player().setInterval(this, &MainTimeline::sumar, kClockPeriodMs));
}

void MainTimeline::frame301() {
  stop();
  nivel = 0;
  iniciador(Value(0));
  deref(reiniciar, "reiniciar").addEventListener(MouseEvent::CLICK, this, &MainTimeline::reiniciador);
  deref(empezar, "empezar").addEventListener(MouseEvent::CLICK, this, &MainTimeline::empezador);
  contador = 0;
  iniciarReloj();
  controlcomprobar = 0;
  deref(comprobar, "comprobar").addEventListener(MouseEvent::CLICK, this, &MainTimeline::comprobador);
  // botonsiguientenivel is reached through S_40, so deref throws when tuberiafin is not an S_40.
  auto fin = std::dynamic_pointer_cast<S_40>(tuberiafin);
  deref(deref(fin, "tuberiafin").botonsiguientenivel, "botonsiguientenivel")
      .addEventListener(MouseEvent::CLICK, this, &MainTimeline::funcionnuevonivel);
}

// ---- building a board ------------------------------------------------------

void MainTimeline::verestenario(const levels::Table& m) {
  ii = 0;
  {
    // Its own counter: the field i stays as it was.
    double k = escenario().numChildren();
    while (k > 1) {
      escenario().removeChildAt(static_cast<int>(k) - 1);
      k = k - 1;
    }
  }
  size_t filas = m.size();
  size_t columnas = filas ? m[0].size() : 0;
  size_t r = 0, c = 0;
  for (r = 0; r < filas; ++r) {
    for (c = 0; c < columnas; ++c) {
      // The column count comes from row 0, and a cell missing from a shorter row reads as 0.
      int v = c < m[r].size() ? m[r][c] : 0;
      bool esRecta = v == levels::kRecta, esCodo = v == levels::kCodo;
      if (!esRecta && !esCodo) continue;
      std::shared_ptr<player::MovieClip> nueva;
      if (esRecta)
        nueva = player().create<recta>();
      else
        nueva = player().create<codo>();
      // Each step after this reads the piece back through the property.
      registro().setProperty(clave(ii), Value(nueva));
      escenario().addChild(tramo(ii));
      // Adds the cell offset to the clip's own position. For example, c = 2 places it two cell
      // widths right of kBoardLeft.
      tramo(ii)->setX(tramo(ii)->x() + levels::kCellSize * double(c) + levels::kBoardLeft);
      tramo(ii)->setY(tramo(ii)->y() + levels::kCellSize * double(r) + levels::kBoardTop);
      if (esRecta) {
        tramo(ii)->setRotation(0);
      } else {
        // d lies in [0, 4), and each quarter picks one rotation. For example, 2.5 gives -90;
        // exactly 3 still gives -90, and only above 3 gives -180.
        double d = player().random().next() * 4;
        if (d < 1) tramo(ii)->setRotation(0);
        if (d >= 1 && d < 2) tramo(ii)->setRotation(90);
        if (d >= 2 && d <= 3) tramo(ii)->setRotation(-90);
        if (d > 3) tramo(ii)->setRotation(-180);
      }
      tramo(ii)->gotoAndStop(pieces::kFrameTurnable);
      // Only placed pieces are numbered, in row-major order.
      ii = ii + 1;
    }
  }
  // Holds whenever the loops ran to their ends, that is after every build:
  // this is what reopens the check and the restarts once a passed level's
  // next board stands; a passed check leaves the gate closed until then.
  if (r == filas && c == columnas) controlcomprobar = 0;
}

// ---- level start and restarts ---------------------------------------------------

void MainTimeline::iniciador(const Value& n) {
  deref(tuberiafin, "tuberiafin").gotoAndStop(S_40::kFrameAtRest);
  limpiarescenario();
  std::vector<levels::Table> disposiciones = levels::disposiciones();
  // One past the last level is the closing screen.
  for (int k = 0; k <= levels::kLevels; ++k) {
    // Loose equality, so n matches k by numeric value.
    if (!(n == Value(k))) continue;
    if (k < levels::kLevels) {
      matriz = disposiciones[static_cast<size_t>(k)];
      verestenario(*matriz);
      if (k == 0) contador = 0;
    } else {
      // n equal to kLevels leads to the closing screen: the clock stops and the final time is
      // shown.
      nextFrame();
      player().clearInterval(a.toUint32());
      deref(caja_tiempo, "caja_tiempo").setText(contador.toString());
    }
  }
  deref(caja_nivel, "caja_nivel").setText(n.toString());
}

void MainTimeline::reiniciador(MouseEvent&) {
  // Blocked from the start of a check until it fails or the next board is built.
  if (!(controlcomprobar == 0)) return;
  limpiarescenario();
  iniciador(nivel);
}

void MainTimeline::empezador(MouseEvent&) {
  if (!(controlcomprobar == 0)) return;
  limpiarescenario();
  nivel = 0;
  iniciador(nivel);
  deref(tuberiafin, "tuberiafin").gotoAndStop(S_40::kFrameAtRest);
}

// ---- the clock and the next level ------------------------------------------------

void MainTimeline::sumar() {
  // The box shows the count before the increment, so it trails by one second until the limit.
  deref(caja_tiempo, "caja_tiempo").setText(contador.toString());
  contador = contador.toNumber() + 1;
  // At the limit the level is lost: the board is cleared, the closing screen shows the lost panel,
  // the clock stops and the box shows the limit.
  if (contador == Value(kSecondsPerLevel)) {
    limpiarescenario();
    nextFrame();
    deref(panelfinal, "panelfinal").gotoAndStop(S_54::kFrameLost);
    player().clearInterval(a.toUint32());
    deref(caja_tiempo, "caja_tiempo").setText(contador.toString());
  }
}

void MainTimeline::funcionnuevonivel(MouseEvent&) {
  // comprobador has already raised nivel, so this builds the next level with a new clock.
  iniciarReloj();
  iniciador(nivel);
  player().mixer().stopAll();
}

// ---- the check -------------------------------------------------------------------------

void MainTimeline::comprobador(MouseEvent&) {
  if (!(controlcomprobar == 0)) return;
  controlcomprobar = 1;
  levels::Table seleccion;
  std::vector<levels::Table> soluciones = levels::soluciones();
  for (int k = 0; k < levels::kLevels; ++k)
    if (nivel == Value(k)) seleccion = soluciones[static_cast<size_t>(k)];
  // A level outside 0 to kLevels - 1 has no solution table.
  if (seleccion.empty()) throw player::ScriptError("no solution for level " + nivel.toString());
  size_t filas = seleccion.size();
  size_t columnas = seleccion[0].size();
  superado = 0;
  double pieza = 0;
  size_t r = 0, c = 0;
  auto bloquear = [&] { tramo(pieza)->gotoAndStop(pieces::kFrameLocked); };
  // A wrong piece: both indexes to their ends, so no later cell is looked
  // at. Despite its name, superado = 1 here means "a wrong piece was found":
  // the water clip below is added on it, and the pass test needs it still 0.
  auto fallo = [&] {
    r = filas;
    c = columnas;
    superado = 1;
  };
  // Exact degree comparison against the rotations that verestenario assigns: 0, 90, -90 and -180.
  auto gira = [&](double grados) { return tramo(pieza)->rotation() == grados; };
  while (r < filas) {
    c = 0;
    while (c < columnas) {
      int codigo = seleccion[r][c];
      switch (codigo) {
        case levels::kCodo0: gira(0) ? bloquear() : fallo(); break;
        case levels::kCodo90: gira(90) ? bloquear() : fallo(); break;
        case levels::kCodo180: gira(-180) ? bloquear() : fallo(); break;
        case levels::kCodoM90: gira(-90) ? bloquear() : fallo(); break;
        // A straight piece passes at either of its two equal orientations.
        case levels::kRectaV: (gira(0) || gira(-180)) ? bloquear() : fallo(); break;
        case levels::kRectaH: (gira(90) || gira(-90)) ? bloquear() : fallo(); break;
        default: break;
      }
      // pieza moves on for every cell, including cells whose code matches no case.
      pieza = pieza + 1;
      ++c;
    }
    ++r;
  }
  if (superado == 1) {
    controlcomprobar = 0;
    auto nueva = player().create<agua>();
    escenario().addChild(nueva);
    nueva->setX(160);
    nueva->setY(240);
    // The water clip is played from its frame 2.
    nueva->gotoAndPlay(2);
  }
  // After a full loop with no mismatch, the level is passed: the count resets, the level goes up,
  // the end pipe shows its passed frame with the next-level button, and the clock stops.
  if (superado == 0 && c == columnas && r == filas) {
    superado = 1;
    contador = 0;
    nivel = nivel.toNumber() + 1;
    deref(tuberiafin, "tuberiafin").gotoAndStop(S_40::kFramePassed);
    player().clearInterval(a.toUint32());
  }
}

}  // namespace quelmoria_fla
