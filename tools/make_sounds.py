#!/usr/bin/python3
"""Makes the game's sounds and music in media/: five effects as 22050 Hz 16-bit mono WAVE
files, a looping tune and a short silence as mp3.

Run from anywhere: tools/make_sounds.py [output folder, default media/] [--no-mp3]. Standard library
only; the mp3 files are encoded by the ffmpeg command line (libmp3lame). Every waveform is
synthesized here and the noise comes from a fixed generator, so the WAVE files come out the
same on every run.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 22050


class Noise:
    """A small linear congruential generator: the same noise on every run."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0


def frames(seconds):
    return int(round(seconds * RATE))


def envelope(i, n, attack, release):
    """Linear attack over `attack` frames, linear release over the last `release` frames."""
    a = min(1.0, i / attack) if attack > 0 else 1.0
    r = min(1.0, (n - 1 - i) / release) if release > 0 else 1.0
    return max(0.0, min(a, r))


def square(phase, duty=0.5):
    return 1.0 if (phase % 1.0) < duty else -1.0


def to_pcm16(samples, peak=0.85):
    """Floats scaled so that the loudest sample sits at `peak` of full scale."""
    top = max(1e-9, max(abs(s) for s in samples))
    scale = peak * 32767.0 / top
    return [max(-32768, min(32767, int(round(s * scale)))) for s in samples]


def write_wave(path, pcm, channels=1):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(pcm), *pcm))


# ---- effects ----

def shoot():
    """A bright falling zap: a pulse wave swept down from 1400 to 350 Hz."""
    n = frames(0.16)
    out, phase = [], 0.0
    for i in range(n):
        t = i / n
        f = 1400.0 * (0.25 ** t)
        phase += f / RATE
        decay = (1.0 - t) ** 2
        out.append((0.7 * square(phase, 0.3) + 0.3 * math.sin(2 * math.pi * phase)) * decay * envelope(i, n, 40, 200))
    return to_pcm16(out, 0.6)


def pickup():
    """A rising four-note chime: A5, C#6, E6, A6 on a soft square with a sine under it."""
    notes = [880.0, 1108.73, 1318.51, 1760.0]
    step = frames(0.06)
    tail = frames(0.12)
    n = step * (len(notes) - 1) + tail
    out = [0.0] * n
    for k, f in enumerate(notes):
        start = k * step
        length = tail if k == len(notes) - 1 else step
        for i in range(length):
            p = f * i / RATE
            v = 0.45 * square(p, 0.25) + 0.55 * math.sin(2 * math.pi * p)
            out[start + i] += v * envelope(i, length, 30, length * 0.6)
    return to_pcm16(out, 0.6)


def hit():
    """A short crack: a noise burst over a quick falling thump."""
    n = frames(0.12)
    noise = Noise(0x4A1)
    out, phase = [], 0.0
    for i in range(n):
        t = i / n
        phase += (300.0 - 220.0 * t) / RATE
        body = math.sin(2 * math.pi * phase) * (1 - t) ** 1.5
        crack = noise.next() * (1 - t) ** 4
        out.append((0.6 * body + 0.7 * crack) * envelope(i, n, 10, 120))
    return to_pcm16(out, 0.7)


def explode():
    """A blast: low-passed noise that darkens as it fades, over a dropping rumble."""
    n = frames(0.9)
    noise = Noise(0xB00)
    out, low, phase = [], 0.0, 0.0
    for i in range(n):
        t = i / n
        # A one-pole low-pass whose corner falls from bright to dull.
        corner = 0.5 * (1 - t) ** 2 + 0.02
        low += corner * (noise.next() - low)
        phase += (90.0 - 60.0 * t) / RATE
        rumble = math.sin(2 * math.pi * phase)
        amp = math.exp(-4.0 * t)
        out.append((1.6 * low + 0.5 * rumble) * amp * envelope(i, n, 30, 600))
    return to_pcm16(out, 0.8)


def hurt():
    """A sour buzz: a square falling from 420 to 130 Hz with a fast wobble."""
    n = frames(0.35)
    out, phase = [], 0.0
    for i in range(n):
        t = i / n
        wobble = 1.0 + 0.08 * math.sin(2 * math.pi * 28 * i / RATE)
        phase += 420.0 * (130.0 / 420.0) ** t * wobble / RATE
        v = 0.6 * square(phase) + 0.4 * square(phase * 1.01, 0.4)
        out.append(v * (1 - t) * envelope(i, n, 50, 400))
    return to_pcm16(out, 0.55)


# ---- music ----

# The engine restarts a looping piece after the duration its container gives: for these mp3
# files 144 frames of 1152 samples less half a frame, the encoder's delay included. The four
# bars last exactly that long (about 128 beats a minute) and the sound itself stops short of
# it by the delay and a frame of padding, so that the restart lands on the downbeat.
MP3_FRAME = 1152
LOOP_MP3_FRAMES = 144
BARS = 4
LOOP = (LOOP_MP3_FRAMES * MP3_FRAME - MP3_FRAME // 2) / RATE  # seconds
BEAT = LOOP / (BARS * 4)
SOUNDING = LOOP_MP3_FRAMES * MP3_FRAME - MP3_FRAME - 1105  # frames of the tune that are encoded

A4 = 440.0


def note_hz(semitones_from_a4):
    return A4 * 2.0 ** (semitones_from_a4 / 12.0)


# One chord per bar, as semitones from A4: Am, F, C, G.
CHORDS = [[0, 3, 7], [-4, 0, 3], [-9, -5, -2], [-2, 2, 5]]
BASS_ROOTS = [-24, -28, -33, -26]
# The lead: (start in beats, length in beats, semitones from A4) over the four bars.
LEAD = [(0, 1, 12), (1, 0.5, 15), (1.5, 0.5, 14), (2, 1.5, 12), (3.5, 0.5, 10),
        (4, 1, 8), (5, 1, 12), (6, 2, 7),
        (8, 1, 7), (9, 0.5, 10), (9.5, 0.5, 12), (10, 1.5, 15), (11.5, 0.5, 14),
        (12, 1, 14), (13, 1, 10), (14, 1.5, 7), (15.5, 0.5, 10)]


def add_tone(buf, start, seconds, hz, gain, pan, voice, attack=0.005, release=0.04):
    """Adds a note into the stereo float buffer (pairs), cut at the loop's end."""
    s0 = frames(start)
    n = frames(seconds)
    left, right = gain * (1 - pan) / 2, gain * (1 + pan) / 2
    a, r = frames(attack), frames(release)
    total = len(buf) // 2
    for i in range(n):
        at = s0 + i
        if at >= total:
            break
        p = hz * i / RATE
        v = voice(p) * envelope(i, n, a, r)
        buf[2 * at] += v * left
        buf[2 * at + 1] += v * right


def music():
    total = frames(LOOP)
    buf = [0.0] * (2 * total)
    noise = Noise(0x5EED)
    pulse = lambda p: square(p, 0.25)
    tri = lambda p: 4.0 * abs((p % 1.0) - 0.5) - 1.0
    soft = lambda p: 0.7 * math.sin(2 * math.pi * p) + 0.3 * square(p, 0.5)
    for bar in range(BARS):
        base = bar * 4 * BEAT
        # Bass: driving eighths on the root, up an octave on the off-beats.
        for k in range(8):
            hz = note_hz(BASS_ROOTS[bar] + (12 if k % 2 else 0))
            add_tone(buf, base + k * BEAT / 2, BEAT / 2 * 0.9, hz, 0.5, 0.0, tri)
        # Arpeggio: sixteenths over the chord, two octaves up, to the right.
        chord = CHORDS[bar]
        for k in range(16):
            semis = chord[k % 3] + 12 * (1 + (k // 3) % 2)
            add_tone(buf, base + k * BEAT / 4, BEAT / 4 * 0.7, note_hz(semis - 12), 0.12, 0.5, pulse,
                     release=0.03)
        # Pad: the chord held softly, to the left.
        for semis in chord:
            add_tone(buf, base, 4 * BEAT * 0.97, note_hz(semis - 12), 0.07, -0.4, soft, attack=0.08,
                     release=0.3)
    for start, length, semis in LEAD:
        add_tone(buf, start * BEAT, length * BEAT * 0.92, note_hz(semis), 0.22, -0.15, pulse,
                 attack=0.01, release=0.06)
    # Drums: kick on every beat, snare on two and four, hats on the eighths.
    for beat in range(BARS * 4):
        t0 = frames(beat * BEAT)
        n = frames(0.18)
        phase = 0.0
        for i in range(n):
            if t0 + i >= total:
                break
            t = i / n
            phase += (150.0 * (0.3 ** t)) / RATE
            v = math.sin(2 * math.pi * phase) * (1 - t) ** 2 * 0.9
            buf[2 * (t0 + i)] += v
            buf[2 * (t0 + i) + 1] += v
        if beat % 2 == 1:
            n = frames(0.14)
            for i in range(n):
                t = i / n
                v = noise.next() * (1 - t) ** 3 * 0.45
                buf[2 * (t0 + i)] += v
                buf[2 * (t0 + i) + 1] += v
        for half in (0, 1):
            h0 = t0 + frames(half * BEAT / 2)
            n = frames(0.03)
            for i in range(n):
                if h0 + i >= total:
                    break
                v = noise.next() * (1 - i / n) * 0.12
                buf[2 * (h0 + i)] += v * 0.8
                buf[2 * (h0 + i) + 1] += v * 1.2
    # What is cut off for the encoder's delay fades out over 20 ms.
    del buf[2 * SOUNDING:]
    fade = frames(0.02)
    for i in range(fade):
        g = (fade - i) / fade
        buf[2 * (SOUNDING - fade + i)] *= g
        buf[2 * (SOUNDING - fade + i) + 1] *= g
    return to_pcm16(buf, 0.8)


def encode_mp3(pcm, channels, path, bitrate):
    """Encodes 22050 Hz PCM with the ffmpeg command line, without tags that change by version."""
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "source.wav")
        write_wave(source, pcm, channels)
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", source,
                        "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact",
                        "-c:a", "libmp3lame", "-b:a", bitrate, "-ar", str(RATE), "-ac", str(channels), path],
                       check=True, timeout=120)


EFFECTS = {"shoot.wav": shoot, "pickup.wav": pickup, "hit.wav": hit, "explode.wav": explode, "hurt.wav": hurt}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    folders = [a for a in sys.argv[1:] if not a.startswith("--")]
    out = folders[0] if folders else os.path.join(root, "media")
    os.makedirs(out, exist_ok=True)
    for name, make in EFFECTS.items():
        write_wave(os.path.join(out, name), make())
    if "--no-mp3" not in sys.argv[1:]:
        encode_mp3(music(), 2, os.path.join(out, "music.mp3"), "64k")
        encode_mp3([0] * (2 * frames(0.25)), 2, os.path.join(out, "null.mp3"), "32k")


if __name__ == "__main__":
    main()
