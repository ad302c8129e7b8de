#!/usr/bin/env python3
"""Token ids of the publisher's own Whisper implementation on the LibriVox utterances, as a test fixture.

Run by hand, in a virtual environment of its own (never a dependency of the build or the tests):

    python3 -m venv /tmp/whisper-reference && /tmp/whisper-reference/bin/pip install torch transformers soundfile
    /tmp/whisper-reference/bin/python scripts/whisper-reference.py openai/whisper-tiny \
        OrvixAIServices/tests/fixtures/whisper-tiny-reference.json

Each utterance is decoded greedily over the full 30 s window, in English, without timestamps; the fixture holds
the tokens after the start sequence, without <|endoftext|>.
"""

import json
import pathlib
import sys

import numpy
import soundfile
import torch
import transformers

LIBRIVOX = pathlib.Path("/usr/share/pocketsphinx/test/data/librivox")


def samples_16k(path):
    audio, rate = soundfile.read(path, dtype="float32", always_2d=True)
    audio = audio.mean(axis=1)
    if rate != 16000:
        # The application resamples with libsamplerate; these recordings are 16 kHz already.
        times = numpy.arange(0, len(audio) * 16000 // rate) * (rate / 16000)
        audio = numpy.interp(times, numpy.arange(len(audio)), audio).astype(numpy.float32)
    return audio


def main():
    repo, output = sys.argv[1], pathlib.Path(sys.argv[2])
    processor = transformers.WhisperProcessor.from_pretrained(repo)
    model = transformers.WhisperForConditionalGeneration.from_pretrained(repo, torch_dtype=torch.float32).eval()
    eot = model.generation_config.eos_token_id
    clips = []
    for wave in sorted(LIBRIVOX.glob("*.wav")):
        features = processor(samples_16k(wave), sampling_rate=16000, return_tensors="pt").input_features
        kwargs = {"language": "en", "task": "transcribe"} if model.generation_config.is_multilingual else {}
        with torch.no_grad():
            ids = model.generate(features, do_sample=False, num_beams=1, return_timestamps=False, **kwargs)[0].tolist()
        # Drop the start sequence (every token before the first text token) and the end.
        while ids and ids[0] >= eot:
            ids.pop(0)
        while ids and ids[-1] == eot:
            ids.pop()
        clips.append({"file": wave.name, "tokens": ids, "text": processor.decode(ids, skip_special_tokens=True)})
        print(wave.name, clips[-1]["text"])
    output.write_text(json.dumps({"model": repo, "transformers": transformers.__version__, "torch": torch.__version__,
                                  "window": "30 s", "decoding": "greedy, English, no timestamps", "clips": clips},
                                 indent=1) + "\n")


if __name__ == "__main__":
    main()
