#!/usr/bin/env python3
"""Writes the reference vectors the on-device encoder is compared with.

Run by hand, never by the build or the tests, in a virtual environment of its own:

    python3 -m venv /tmp/embedding-reference && /tmp/embedding-reference/bin/pip install sentence-transformers
    /tmp/embedding-reference/bin/python scripts/embedding-reference.py

It embeds a mixed set of texts with the publisher's own library (sentence-transformers) and writes them with
their vectors to OrvixAIServices/tests/fixtures/embeddings/<model name>.json, which the encoder's test reads.
"""

import argparse
import json
import pathlib

from sentence_transformers import SentenceTransformer

MODEL = "sentence-transformers/multi-qa-MiniLM-L6-cos-v1"

LONG_MEETING = (
    "We started the weekly planning meeting by going through the open tickets from the previous sprint, and "
    "Maria pointed out that the export to spreadsheets still fails whenever a transcript contains more than "
    "ten thousand words, because the writer keeps everything in memory before it flushes the file. Daniel "
    "suggested streaming the rows instead, which would also let the progress bar move while the export runs, "
    "and everybody agreed to try it before the release candidate is cut on Thursday. After that we talked "
    "about the onboarding flow: the permissions step confuses people who use a desktop without a system tray, "
    "so the team will add a short explanation and a link to the documentation. Finally, we reviewed the "
    "budget for the conference trip in October and decided that two people would go instead of three."
)

# Beyond the model's 512 word pieces: the cut must keep the closing separator, as the library does.
VERY_LONG = " ".join(
    f"Item {n}: the quarterly report lists revenue, costs and the headcount of team {n % 7}." for n in range(1, 60)
)

SENTENCES = [
    "Hello.",
    "ok",
    "Where did we decide to hold the offsite next spring?",
    "The offsite will be in Lisbon from the 12th to the 14th of April.",
    "Remind me to call the dentist at 3:45 pm tomorrow!",
    "Café au lait, crème brûlée and a piña colada — voilà, naïve façade.",
    "Größenordnung, Übermaß und Ärger: Straße in Zürich.",
    "Prices rose 4.7% year over year, to $1,299.99 per unit (see table 3b).",
    "Call +1 (555) 010-2368 or e-mail support@example.com before 2024-03-31.",
    "Wait... what?! No -- really?? (Yes; really.)",
    "The quick brown fox jumps over the lazy dog.",
    "How do I reset my password if I no longer have access to my phone?",
    "To reset the password without the phone, use one of the backup codes printed when two-factor sign-in was "
    "turned on.",
    "Notes: 1) buy milk 2) fix the bike's rear brake 3) book flights to Osaka",
    "import numpy as np; x = np.zeros((3, 4)) # a matrix of zeros",
    "東京 and 北京 are capitals; Москва too.",
    "I think we should postpone the launch until the security review is finished and the load tests pass.",
    "\tTabs,\nnew lines\r\nand   many    spaces.",
    LONG_MEETING,
    VERY_LONG,
]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--model", default=MODEL)
    default_out = pathlib.Path(__file__).resolve().parent.parent / "OrvixAIServices/tests/fixtures/embeddings"
    parser.add_argument("--out-dir", type=pathlib.Path, default=default_out)
    args = parser.parse_args()

    model = SentenceTransformer(args.model, device="cpu")
    vectors = model.encode(SENTENCES, batch_size=len(SENTENCES), convert_to_numpy=True)
    token_counts = [len(model.tokenizer(text)["input_ids"]) for text in SENTENCES]
    document = {
        "model": args.model,
        "maxSequenceLength": model.max_seq_length,
        "entries": [
            {
                "text": text,
                # Before the cut to the longest sequence, with the frame of special tokens.
                "tokenCount": count,
                "vector": [float(f"{value:.7g}") for value in vector.tolist()],
            }
            for text, count, vector in zip(SENTENCES, token_counts, vectors)
        ],
    }
    args.out_dir.mkdir(parents=True, exist_ok=True)
    out = args.out_dir / (args.model.split("/")[-1] + ".json")
    # One entry a line: a small file, and a readable diff when the model or a text changes.
    entries = ",\n".join(json.dumps(entry, ensure_ascii=False) for entry in document.pop("entries"))
    head = json.dumps(document, ensure_ascii=False)[:-1]
    out.write_text(f'{head}, "entries": [\n{entries}\n]}}\n', encoding="utf-8")
    print(f"wrote {len(SENTENCES)} vectors of {vectors.shape[1]} to {out}")


if __name__ == "__main__":
    main()
