#!/usr/bin/perl
# Prints a table as Perl's XBase module reads it, in the listing form the
# peer tests compare: usage read_xbase.pl TABLE.dbf ENCODING
#   VERSION 0xhh / RECORDS n / FIELD name type length decimals, then one
#   line per record, active records first and deleted ones after, each "-"
#   or "*" and its values, tab-separated.
use strict;
use warnings;
use Encode qw(decode);

BEGIN {
  eval { require XBase; 1 } or do {
    print STDERR "XBase is missing (Debian package libdbd-xbase-perl): $@";
    exit 3;
  };
}

my ($path, $encoding) = @ARGV;
my $table = XBase->new($path) or do {
  print STDERR "XBase refuses $path: ", XBase->errstr;
  exit 4;
};

sub escape {
  my $text = shift;
  $text =~ s/\\/\\\\/g;
  $text =~ s/\t/\\t/g;
  $text =~ s/\n/\\n/g;
  $text =~ s/\r/\\r/g;
  $text =~ s/([\x00-\x1f\x7f])/sprintf("\\x%02x", ord($1))/ge;
  return $text;
}

my @types = $table->field_types;
my @decimals = $table->field_decimals;

sub shown {
  my ($i, $value) = @_;
  my $type = $types[$i];
  if ($type eq 'L') { return defined $value ? ($value ? 'T' : 'F') : '?'; }
  return '' unless defined $value;
  if ($type eq 'D') {
    my $d = sprintf('%08d', $value);
    return substr($d, 0, 4) . '-' . substr($d, 4, 2) . '-' . substr($d, 6, 2);
  }
  if ($type eq 'N' or $type eq 'F') { return sprintf('%.*f', $decimals[$i], $value); }
  if ($type eq 'C') { $value =~ s/ +$//; }
  return escape(decode($encoding, $value));
}

binmode STDOUT, ':encoding(UTF-8)';
printf "VERSION 0x%02x\n", $table->version;
printf "RECORDS %d\n", $table->last_record + 1;
my @names = $table->field_names;
my @lengths = $table->field_lengths;
for my $i (0 .. $#names) {
  print "FIELD $names[$i] $types[$i] $lengths[$i] $decimals[$i]\n";
}
my (@active, @deleted);
for my $n (0 .. $table->last_record) {
  my ($deleted, @values) = $table->get_record($n);
  defined $deleted or do {
    print STDERR "XBase cannot read record $n: ", $table->errstr;
    exit 4;
  };
  my $line = join("\t", ($deleted ? '*' : '-'), map { shown($_, $values[$_]) } 0 .. $#values);
  push @{ $deleted ? \@deleted : \@active }, $line;
}
print "$_\n" for @active, @deleted;
$table->close;
