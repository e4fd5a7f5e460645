#!/usr/bin/env python3
"""Plays a whole game through the headless driver, reading the board from its
`state` answers, and records the script it played and every `state` line it
got, for the end-to-end test that holds the game's behaviour still.

Usage: tools/record_game.py BUILD/app/quelmoria
Writes tests/data/scripted_game.txt and tests/data/scripted_game_state.txt."""
import json, os, re, subprocess, sys

ACCEPTED = [[0], [90], [-180], [-90], [0, -180], [90, -90]]
JUGAR = (132, 354); VALVE = (270, 70); REINICIAR_NIVEL = (188, 462)
REINICIAR_JUEGO = (82, 462); NEXT = (135, 462); NUEVO = (135, 462); RETRY = (160, 240)

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
bin_ = sys.argv[1]
src = open(os.path.join(root, 'levels/levels.cpp')).read()
sol_text = src[src.index('soluciones'):]
nums = [int(x) for x in re.findall(r'\b\d+\b', re.sub(r'//.*', '', sol_text))]
sols = [nums[i * 32:(i + 1) * 32] for i in range(10)]

p = subprocess.Popen([bin_, '--headless', '--seed', '7'], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
lines, states = [], []
def send(l):
    lines.append(l); p.stdin.write(l + '\n'); p.stdin.flush()
def state():
    send('state'); line = p.stdout.readline(); states.append(line); return json.loads(line)
def tap(pt): send('tap %g %g' % pt)

def solve(level):
    st = state()
    for n in range(32):
        code = sols[level][n]
        if code == 6: continue
        piece = st['stage'][n + 1]
        rot = piece['rotation']
        for _ in range(4):
            if rot in ACCEPTED[code]: break
            tap((piece['x'], piece['y']))
            rot -= 90
            if rot < -180: rot += 360

send('wait 500'); state(); send('wait 6000'); state(); send('wait 6500'); state()
send('move 132 354'); send('frames 3'); state()
tap(JUGAR); state()
for level in range(10):
    send('wait 2000'); state()
    if level in (1, 4):
        tap(VALVE); send('wait 700'); state(); send('wait 3000'); state(); tap(RETRY); state()
    if level == 2:
        tap((60, 70)); tap((110, 120)); state(); tap(REINICIAR_NIVEL); send('frames 5'); state()
    solve(level)
    send('frames 2'); state()
    tap(VALVE); state(); send('wait 1500'); state()
    tap(NEXT); state()
send('wait 1000'); state()
tap(NUEVO); state(); send('wait 3000'); state()
tap((160, 170)); state()
tap(REINICIAR_JUEGO); send('frames 4'); state()
send('wait 30000'); state(); send('wait 31000'); state(); send('wait 2000'); state()
tap(RETRY); state(); tap(NUEVO); state(); tap(JUGAR); state(); send('wait 5000'); state()
send('quit')
p.wait()
data = os.path.join(root, 'tests/data')
open(os.path.join(data, 'scripted_game.txt'), 'w').write('\n'.join(lines) + '\n')
open(os.path.join(data, 'scripted_game_state.txt'), 'w').write(''.join(states))
