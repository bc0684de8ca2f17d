program Names;
procedure set!value(x: integer);
begin
  x := x + 1
end;
function a@b|c"d: integer;
begin
  a@b|c"d := 2
end;
procedure plain;
begin
end;
begin
end.
