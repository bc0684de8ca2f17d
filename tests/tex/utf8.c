/* Größe, naïve café, Ærøskøbing, Łódź, señor, Ελληνικά: α β γ δ λ π Ω */
double área = 3.14;	/* x → y ⇒ z, a ≤ b ≥ c ≠ d, ∀x ∃y: x ∈ S ∪ T, ∞, ∑ */
char *s = "déjà vu – “quotes” … ½ ± × ÷ § ¶ © ®";
/* no glyph here: 中文 and 😀 and ☃ */
int ok = 1;	// ¬p ∧ q ∨ r, ⟨a, b⟩
